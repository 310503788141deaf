// The Windows 9x family's raw disk requests, as VWIN32 and the DOS and BIOS services define
// them. Wine serves interrupt 25h through VWIN32 but not function 7305h, and no test machine runs
// Windows 9x: the requests themselves are checked here, on every system.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/Vwin32Requests.h"

using namespace platform::vwin32;

namespace {

TEST(Vwin32RequestsTest, TheReadPacketIsTenPackedLittleEndianBytes) {
    const DiskIo packet = ReadPacket(0x01020304, 0x0506, 0x0708090A);
    uint8_t bytes[sizeof packet];
    std::memcpy(bytes, &packet, sizeof packet);
    const uint8_t want[] = {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x0A, 0x09, 0x08, 0x07};
    EXPECT_EQ(0, std::memcmp(bytes, want, sizeof want));
}

TEST(Vwin32RequestsTest, RequestsCarryTheRegistersOfTheirServices) {
    struct Case {
        const char* name;
        Request request;
        uint32_t code, eax, ebx, ecx, edx, esi;
    };
    // Drive 4 is E:; the packet lies at 0x00401000.
    const Case cases[] = {
        {"7305h read (FAT32-capable)", AbsoluteRead(4, 0x00401000, true), DiocDosDriveInfo, 0x7305, 0x00401000, 0xFFFF, 5, 0},
        {"interrupt 25h read", AbsoluteRead(4, 0x00401000, false), DiocDosInt25, 4, 0x00401000, 0xFFFF, 0, 0},
        {"lock, FAT32-capable", LockVolume(4, true), DiocDosIoctl, 0x440D, 0x105, 0x484A, 1, 0},
        {"lock", LockVolume(4, false), DiocDosIoctl, 0x440D, 0x105, 0x084A, 1, 0},
        {"unlock, FAT32-capable", UnlockVolume(4, true), DiocDosIoctl, 0x440D, 5, 0x486A, 0, 0},
        {"unlock", UnlockVolume(4, false), DiocDosIoctl, 0x440D, 5, 0x086A, 0, 0},
        // Logical sector 35 of a 1.44 MB floppy in B: is cylinder 0, head 1, sector 18.
        {"BIOS read of one floppy sector", ReadTrackSector(1, 1, 0x00402000, 18, 0), DiocDosInt13, 0x0201, 0x00402000, 18,
         0x101, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.request.ControlCode, c.code) << c.name;
        EXPECT_EQ(c.request.Registers.EAX, c.eax) << c.name;
        EXPECT_EQ(c.request.Registers.EBX, c.ebx) << c.name;
        EXPECT_EQ(c.request.Registers.ECX, c.ecx) << c.name;
        EXPECT_EQ(c.request.Registers.EDX, c.edx) << c.name;
        EXPECT_EQ(c.request.Registers.ESI, c.esi) << c.name;
        EXPECT_EQ(c.request.Registers.Flags, CarryFlag) << c.name << ": the carry is preset, the service clears it";
    }
    // Cylinder 1, head 0, sector 1 (logical sector 36) of A:.
    const Request next = ReadTrackSector(0, 0, 0, 1, 1);
    EXPECT_EQ(next.Registers.ECX, 0x101u);
    EXPECT_EQ(next.Registers.EDX, 0u);
}

TEST(Vwin32RequestsTest, BuildsAbove1000ReadFat32AndTheCarryOrAhTellTheOutcome) {
    EXPECT_FALSE(Fat32Capable(950));    // Windows 95
    EXPECT_TRUE(Fat32Capable(1111));    // Windows 95 OSR2
    EXPECT_TRUE(Fat32Capable(0x040A0000 | 1998));  // Windows 98: the build in the low word
    DiocRegisters r;
    r.Flags = CarryFlag;
    r.EAX = 0x8001;
    EXPECT_FALSE(Succeeded(r));
    EXPECT_EQ(BiosStatus(r), 0x80);  // drive not ready (time out)
    r.Flags = 0;
    EXPECT_TRUE(Succeeded(r));
}

}  // namespace
