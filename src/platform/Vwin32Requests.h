#pragma once
// The requests of raw disk reading on the Windows 9x family, where no volume device can be
// opened: the DOS absolute-disk-read services and the BIOS disk service, called through the
// VWIN32 virtual device ("\\.\vwin32") with DeviceIoControl. Here only their layouts and the
// register values, which VWIN32 defines; the Win32 backend sends them. Plain data, so that the
// requests can be checked on any system.
#include <cstdint>

namespace platform::vwin32 {

// DIOC_REGISTERS: seven 32-bit registers in VWIN32's order; 28 bytes.
struct DiocRegisters {
    uint32_t EBX = 0;
    uint32_t EDX = 0;
    uint32_t ECX = 0;
    uint32_t EAX = 0;
    uint32_t EDI = 0;
    uint32_t ESI = 0;
    uint32_t Flags = 0;
};
static_assert(sizeof(DiocRegisters) == 28);

// DISKIO, the packet of an absolute disk read: start sector, sector count, transfer address;
// 10 bytes, packed, little-endian.
#pragma pack(push, 1)
struct DiskIo {
    uint32_t StartSector = 0;
    uint16_t Sectors = 0;
    uint32_t Buffer = 0;
};
#pragma pack(pop)
static_assert(sizeof(DiskIo) == 10);

// VWIN32's control codes.
inline constexpr uint32_t DiocDosIoctl = 1;      // interrupt 21h, function 440Dh
inline constexpr uint32_t DiocDosInt25 = 2;      // interrupt 25h, absolute disk read
inline constexpr uint32_t DiocDosInt13 = 4;      // interrupt 13h, BIOS disk service
inline constexpr uint32_t DiocDosDriveInfo = 6;  // interrupt 21h, function 7305h (FAT32-capable)

// The carry flag: set by the caller, cleared by a service that succeeded.
inline constexpr uint32_t CarryFlag = 1;
// The most sectors one packet holds (its count is 16 bits wide).
inline constexpr uint32_t MaxSectorsPerRead = 0xFFFF;

struct Request {
    uint32_t ControlCode = 0;
    DiocRegisters Registers;
};

// Windows 95 OSR2, 98 and Me (build numbers above 1000) read FAT32 volumes through function
// 7305h; the first Windows 95 only through interrupt 25h.
[[nodiscard]] bool Fat32Capable(uint32_t buildNumber);

// The packet of a read of `sectors` sectors from `start` into the buffer at `buffer`.
[[nodiscard]] DiskIo ReadPacket(uint32_t start, uint16_t sectors, uint32_t buffer);
// One absolute disk read of drive `drive` (0 = A:) with the packet at address `packet`.
[[nodiscard]] Request AbsoluteRead(int drive, uint32_t packet, bool fat32Capable);
// Locking and unlocking the logical volume (level 1) around reads, through DOS IOCTL 440Dh.
[[nodiscard]] Request LockVolume(int drive, bool fat32Capable);
[[nodiscard]] Request UnlockVolume(int drive, bool fat32Capable);
// One floppy sector through the BIOS: drive 0 for A:, 1 for B:; sector counted from 1.
[[nodiscard]] Request ReadTrackSector(uint8_t drive, uint8_t head, uint32_t buffer, uint8_t sector, uint8_t cylinder);

// Whether a request's returned registers say it succeeded (the carry flag clear), and the
// BIOS status of a failed one (AH).
[[nodiscard]] inline bool Succeeded(const DiocRegisters& r) { return (r.Flags & CarryFlag) == 0; }
[[nodiscard]] inline uint8_t BiosStatus(const DiocRegisters& r) { return static_cast<uint8_t>(r.EAX >> 8); }

}  // namespace platform::vwin32
