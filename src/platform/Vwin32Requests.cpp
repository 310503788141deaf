#include "platform/Vwin32Requests.h"

namespace platform::vwin32 {

namespace {
// DOS IOCTL 440Dh, generic block-device request: device category 08h, or 48h where FAT32 is
// known, and the minor code in CL.
Request BlockDeviceRequest(uint32_t bx, uint8_t minor, bool fat32Capable) {
    Request r;
    r.ControlCode = DiocDosIoctl;
    r.Registers.EAX = 0x440D;
    r.Registers.EBX = bx;
    r.Registers.ECX = (fat32Capable ? 0x4800u : 0x0800u) | minor;
    r.Registers.Flags = CarryFlag;
    return r;
}
}  // namespace

bool Fat32Capable(uint32_t buildNumber) { return (buildNumber & 0xFFFF) > 1000; }

DiskIo ReadPacket(uint32_t start, uint16_t sectors, uint32_t buffer) {
    DiskIo packet;
    packet.StartSector = start;
    packet.Sectors = sectors;
    packet.Buffer = buffer;
    return packet;
}

Request AbsoluteRead(int drive, uint32_t packet, bool fat32Capable) {
    Request r;
    if (fat32Capable) {
        // 7305h: DL the one-based drive, SI 0 to read.
        r.ControlCode = DiocDosDriveInfo;
        r.Registers.EAX = 0x7305;
        r.Registers.EDX = static_cast<uint32_t>(drive + 1);
        r.Registers.ESI = 0;
    } else {
        // Interrupt 25h: AL the zero-based drive.
        r.ControlCode = DiocDosInt25;
        r.Registers.EAX = static_cast<uint32_t>(drive);
    }
    r.Registers.EBX = packet;
    r.Registers.ECX = 0xFFFF;  // the packet form
    r.Registers.Flags = CarryFlag;
    return r;
}

Request LockVolume(int drive, bool fat32Capable) {
    // BH lock level 1, BL the one-based drive; DX 1, permissions.
    Request r = BlockDeviceRequest(0x100u + static_cast<uint32_t>(drive + 1), 0x4A, fat32Capable);
    r.Registers.EDX = 1;
    return r;
}

Request UnlockVolume(int drive, bool fat32Capable) {
    return BlockDeviceRequest(static_cast<uint32_t>(drive + 1), 0x6A, fat32Capable);
}

Request ReadTrackSector(uint8_t drive, uint8_t head, uint32_t buffer, uint8_t sector, uint8_t cylinder) {
    Request r;
    r.ControlCode = DiocDosInt13;
    r.Registers.EAX = 0x0201;  // function 02h, one sector
    r.Registers.EBX = buffer;
    r.Registers.ECX = static_cast<uint32_t>(cylinder) * 256 + sector;
    r.Registers.EDX = static_cast<uint32_t>(head) * 256 + drive;
    r.Registers.Flags = CarryFlag;
    return r;
}

}  // namespace platform::vwin32
