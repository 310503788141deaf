/*
 * Checks TDirDisk, a reader of raw sectors by drive letter or device path, against FAT, exFAT and
 * ext4 images built in a temporary folder. Each fixture test first builds a drive table with
 * UseTable and only then constructs a TDirDisk over the wrapper, so the disk sees the current
 * table. Tests select a drive or a path, then check the geometry the disk derives, what its reads
 * return, and how many backend calls were made since the last Reset. Cases that run mkfs and
 * losetup need those tools, and loop devices need root or the case is skipped. BootSectorGeometry
 * and FloppyChs are tested without the fixture.
 */
#include <unistd.h>
// TDirDisk on image files of the test's own, through the real Linux backend wrapped in the
// test double (call counts, injected failures, a reported volume size).
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>

#include "InspectorImages.h"
#include "LoopVolume.h"
#include "inspector/DirectDisk.h"
#include "platform/posix/PosixPlatform.h"
#include "platform/testing/TestPlatform.h"

using inspector::TDirDisk;
using platform::TestPlatform;
using namespace inspectortest;

namespace {

class DirectDiskTest : public ::testing::Test {
protected:
    // Releases the old wrapper before replacing the backend it was built over, so no TestPlatform
    // outlives its PosixPlatform; a TDirDisk takes *os_, so it must be constructed after this
    // call.
    void UseTable(std::vector<platform::DriveEntry> table) {
        os_.reset();
        posix_ = std::make_unique<platform::PosixPlatform>(std::move(table));
        os_ = std::make_unique<TestPlatform>(*posix_);
    }
    // C: and D: FAT images of 2,880 and 1,000 sectors, A: a removable 1.44 MB one.
    void UseStandardTable() {
        // ASSERT_TRUE here returns only from this helper, not from the test. C:'s file is 1 MiB,
        // only 2,048 sectors of 512, so the 2,880 the tests expect can only come from the boot
        // sector.
        ASSERT_TRUE(MakeFatImage(tmp_.File("c.img"), 1 << 20, BootSector(512, 1, 2880, 0)));
        ASSERT_TRUE(MakeFatImage(tmp_.File("d.img"), 1 << 20, BootSector(512, 4, 1000, 0)));
        // 1,474,560 bytes is exactly 2,880 sectors of 512, matching the count its boot sector
        // gives.
        ASSERT_TRUE(MakeFatImage(tmp_.File("a.img"), 1474560, BootSector(512, 1, 2880, 0)));
        // Only A: is flagged removable, which the floppy test relies on; a new TDirDisk reports
        // C:, as the drive-name test expects.
        UseTable({Drive('A', tmp_.Path(), tmp_.File("a.img"), platform::DRIVE_REMOVABLE),
                  Drive('C', tmp_.Path(), tmp_.File("c.img")), Drive('D', tmp_.Path(), tmp_.File("d.img"))});
    }

    TempFolder tmp_;
    std::unique_ptr<platform::PosixPlatform> posix_;
    // Declared after posix_, so it is destroyed first and never outlives the backend it wraps.
    std::unique_ptr<TestPlatform> os_;
};

// One geometry case: the boot-sector fields to write (sector size, sectors per cluster, the 16-bit
// and the 32-bit sector count), how the platform answers the size query, and what TDirDisk should
// report, including whether it fell back to the device's own geometry.
struct GeometryCase {
    const char* name;
    uint16_t bytesPerSector;
    uint8_t sectorsPerCluster;
    uint16_t count16;
    uint32_t count32;
    uint64_t reportedSize;  // 0: whatever the folder's file system says
    bool sizeQueryFails;
    int32_t wantBytesPerSector;
    uint32_t wantTotalSectors;
    int64_t wantCapacitySectors;  // -1: not checked
    bool wantFromDevice;
};

TEST_F(DirectDiskTest, GeometryFromTheBootSectorOrElseFromTheDevice) {
    // The image is 1 MiB: 2,048 sectors of 512 bytes as the device reports them.
    const GeometryCase cases[] = {
        {"16-bit count", 512, 1, 2880, 0, 0, false, 512, 2880, -1, false},
        {"32-bit count", 512, 8, 0, 2097152, 0, false, 512, 2097152, -1, false},
        {"both counts 0: the file system's size", 512, 8, 0, 0, 1000000000, false, 512, 1953125, 1953125, false},
        {"both counts 0 and no size: fails", 512, 8, 0, 0, 0, true, 512, 0, 0, false},
        {"1,024-byte sectors", 1024, 2, 1440, 0, 0, false, 1024, 1440, -1, false},
        // No usable parameter block (ext4, xfs, btrfs, exFAT): taken from the device instead
        // of failing, so the count is the device's 2,048, not the block's 2,880 nor 0.
        {"0 at offset 11", 0, 8, 2880, 0, 0, false, 512, 2048, -1, true},
        {"0 at offset 13", 512, 0, 2880, 0, 0, false, 512, 2048, -1, true},
        {"sector size not a power of two", 768, 1, 2880, 0, 0, false, 512, 2048, -1, true},
        {"sectors per cluster not a power of two", 512, 3, 2880, 0, 0, false, 512, 2048, -1, true},
    };
    // With both counts 0 the count is the reported size over the sector size, 1,000,000,000 / 512
    // = 1,953,125; if that size query fails too, the count is 0 and the sector size stays 512.
    // Each pass rewrites e.img and rebuilds the table, wrapper and disk, so no limit or injected
    // failure carries into the next case.
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = tmp_.File("e.img");
        ASSERT_TRUE(MakeFatImage(image, 1 << 20, BootSector(c.bytesPerSector, c.sectorsPerCluster, c.count16, c.count32)));
        UseTable({Drive('E', tmp_.Path(), image)});
        TDirDisk disk(*os_);
        if (c.reportedSize > 0) os_->LimitCapacity("E:\\", c.reportedSize);
        if (c.sizeQueryFails) os_->FailCall(TestPlatform::Call::GetDiskFreeSpaceEx, 1, platform::ERROR_NOT_READY, -1);
        // Selecting E after the injections makes its geometry query the one that meets the size
        // limit and the failing GetDiskFreeSpaceEx; a last argument of -1 makes every such call
        // fail, as in the retry test.
        disk.SetDriveName('E');

        EXPECT_EQ(disk.BytesPerSector(), c.wantBytesPerSector);
        EXPECT_EQ(disk.TotalSectors(), c.wantTotalSectors);
        EXPECT_EQ(disk.GeometryFromDevice(), c.wantFromDevice);
        if (c.wantCapacitySectors >= 0) {
            EXPECT_EQ(disk.CapacitySectors(), static_cast<uint32_t>(c.wantCapacitySectors));
        }
        // Guards the division below: even a boot sector with 0 sectors per cluster must leave a
        // nonzero value, since the device fallback supplies one.
        ASSERT_GT(disk.SectorsPerCluster(), 0);
        EXPECT_EQ(disk.TotalClusters(), disk.TotalSectors() / static_cast<uint32_t>(disk.SectorsPerCluster()));
        // The cluster size is compared with the boot sector only when the geometry came from it
        // and gave a count; fallback cases and the failed-size case keep whatever TDirDisk chose.
        if (!c.wantFromDevice && c.wantTotalSectors > 0) {
            EXPECT_EQ(disk.SectorsPerCluster(), c.sectorsPerCluster);
        }
        // A drive change leaves the read window at its defaults: sector 0, one sector long.
        EXPECT_EQ(disk.FirstSector(), 0u);
        EXPECT_EQ(disk.Sectors(), 1u);
    }
}

TEST_F(DirectDiskTest, DriveNameIsStoredUpperCaseAndQueriedOnlyOnChange) {
    UseStandardTable();
    TDirDisk disk(*os_);
    // A fresh disk starts on C:, whose boot sector says 2,880 sectors.
    EXPECT_EQ(disk.DriveName(), 'C');
    EXPECT_EQ(disk.TotalSectors(), 2880u);
    disk.SetDriveName('D');
    EXPECT_EQ(disk.TotalSectors(), 1000u);

    os_->Reset();
    // Lower case is stored as upper; D to C is a change, so exactly one volume read follows.
    disk.SetDriveName('c');
    EXPECT_EQ(disk.DriveName(), 'C');
    EXPECT_EQ(disk.TotalSectors(), 2880u);
    EXPECT_EQ(os_->CallCount(TestPlatform::Call::ReadVolume), 1);

    os_->Reset();
    // The same letter as stored: no open and no read at all.
    disk.SetDriveName('C');
    EXPECT_EQ(os_->CallCount(TestPlatform::Call::OpenVolume), 0);
    EXPECT_EQ(os_->CallCount(TestPlatform::Call::ReadVolume), 0);

    // Not a letter: the drive stays, but nothing reads until another letter is set.
    std::vector<uint8_t> buffer(512);
    // A digit is refused: the name and the counts stay, but the drive is marked invalid.
    disk.SetDriveName('1');
    EXPECT_EQ(disk.DriveName(), 'C');
    EXPECT_FALSE(disk.DriveValid());
    EXPECT_EQ(disk.TotalSectors(), 2880u);
    EXPECT_FALSE(disk.ReadSectors(buffer.data(), 511));
    // C is no change from the stored letter, so the drive stays invalid and reads are still
    // refused; only a different letter, D, brings reads back.
    disk.SetDriveName('C');
    EXPECT_FALSE(disk.ReadSectors(buffer.data(), 511));
    disk.SetDriveName('D');
    EXPECT_TRUE(disk.ReadSectors(buffer.data(), 511));
}

TEST_F(DirectDiskTest, BufferMustHoldTheWholeRun) {
    UseStandardTable();
    TDirDisk disk(*os_);
    disk.SetSectors(8);  // 4,096 bytes
    std::vector<uint8_t> buffer(4096, 0xCC);
    os_->Reset();
    // The second argument is the buffer's last usable index: 8 sectors of 512 need indices 0 to
    // 4,095, so 4,094 is one byte short and is refused before any ReadVolume call.
    EXPECT_FALSE(disk.ReadSectors(buffer.data(), 4094));
    EXPECT_EQ(os_->CallCount(TestPlatform::Call::ReadVolume), 0);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xCC), 4096) << "a refused read leaves the buffer alone";
    EXPECT_TRUE(disk.ReadSectors(buffer.data(), 4095));
    // Byte 0 of C:'s sector 0 is the first byte of the boot sector the image was made with.
    EXPECT_EQ(buffer[0], 0xEB);
}

TEST_F(DirectDiskTest, SectorNumbersAre64Bit) {
    // Sector 8,388,608 of 512 bytes lies at 4 GiB; a 3 TiB image has 6,442,450,944 sectors and
    // its sectors beyond 2^32 are read where they lie.
    const std::string image = tmp_.File("big.img");
    const uint64_t fourGiB = 4294967296ull;
    // 4 GiB plus 1 MiB in 512-byte sectors is 8,388,608 + 2,048 = 8,390,656, written into the
    // 32-bit count because the 16-bit one is 0.
    ASSERT_TRUE(MakeFatImage(image, fourGiB + (1 << 20), BootSector(512, 8, 0, 8390656)));
    // A marker one sector earlier tells a read landing exactly at 4 GiB from one a sector early.
    ASSERT_TRUE(WriteAt(image, fourGiB - 512, "ONE SECTOR BEFORE"));
    ASSERT_TRUE(WriteAt(image, fourGiB, "AT FOUR GIBIBYTES"));
    const std::string huge = tmp_.File("huge.img");
    const uint64_t far = (1ull << 32) + 7;
    // The expected count of this file is its size over 512: 3 × 2^40 / 512 = 6,442,450,944
    // sectors.
    ASSERT_TRUE(MakeImage(huge, 3ull << 40));
    ASSERT_TRUE(WriteAt(huge, far * 512, "BEYOND SECTOR 2^32"));
    UseTable({Drive('E', tmp_.Path(), image), Drive('F', tmp_.Path(), huge)});
    TDirDisk disk(*os_);
    disk.SetDriveName('E');
    ASSERT_EQ(disk.TotalSectors(), 8390656u);
    // 8,388,608 × 512 = 4,294,967,296, the byte of the second marker.
    disk.SetFirstSector(8388608);
    std::vector<uint8_t> buffer(512);
    ASSERT_TRUE(disk.ReadSectors(buffer.data(), 511));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), 17), "AT FOUR GIBIBYTES");

    disk.SetDriveName('F');
    EXPECT_EQ(disk.TotalSectors(), 6442450944u);
    // far = 2^32 + 7 needs more than 32 bits; its text sits at byte far × 512.
    disk.SetFirstSector(far);
    ASSERT_TRUE(disk.ReadSectors(buffer.data(), 511));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), 18), "BEYOND SECTOR 2^32");
    // The last sector, 6,442,450,944 − 1, is still readable.
    disk.SetFirstSector(6442450943u);
    EXPECT_TRUE(disk.ReadSectors(buffer.data(), 511));
}

TEST_F(DirectDiskTest, TheVolumeIsOpenedOncePerDrive) {
    UseStandardTable();
    TDirDisk disk(*os_);
    std::vector<uint8_t> buffer(512);
    // The constructor's geometry query of C: already opened its volume, so after Reset five reads
    // open nothing and make one ReadVolume each.
    os_->Reset();
    for (uint64_t sector = 0; sector < 5; ++sector) {
        disk.SetFirstSector(sector);
        ASSERT_TRUE(disk.ReadSectors(buffer.data(), 511));
    }
    EXPECT_EQ(os_->CallCount(TestPlatform::Call::OpenVolume), 0) << "open since the geometry query";
    EXPECT_EQ(os_->CallCount(TestPlatform::Call::ReadVolume), 5);
    // Changing drive opens D:'s volume once and closes C:'s handle once; the read of D: adds no
    // open of its own.
    disk.SetDriveName('D');
    disk.SetFirstSector(3);
    ASSERT_TRUE(disk.ReadSectors(buffer.data(), 511));
    EXPECT_EQ(os_->CallCount(TestPlatform::Call::OpenVolume), 1);
    EXPECT_EQ(os_->CallCount(TestPlatform::Call::CloseHandle), 1) << "C:'s volume closed";
}

TEST_F(DirectDiskTest, ImageFilesTakeTheirSectorSizeFromTheBootSector) {
    struct Case {
        const char* name;
        std::string make;  // shell command; IMG is the image, LOOP a loop device on it (root)
        uint64_t bytes;
        int32_t wantBytesPerSector;
        uint64_t wantTotalSectors;  // 0: as the boot sector says, not checked
    };
    const Case cases[] = {
        {"FAT32 of 4,096-byte sectors", "mkfs.fat -F 32 -S 4096 IMG", 300 << 20, 4096, (300 << 20) / 4096},
        {"FAT32 of 512-byte sectors", "mkfs.fat -F 32 IMG", 300 << 20, 512, 0},
        {"exFAT of 4,096-byte sectors", "mkfs.exfat LOOP4096", 64 << 20, 4096, (64 << 20) / 4096},
        {"exFAT of 512-byte sectors", "mkfs.exfat IMG", 64 << 20, 512, (64 << 20) / 512},
        {"ext4: no parameter block, 512", "mkfs.ext4 -q -F -b 4096 IMG", 16 << 20, 512, (16 << 20) / 512},
    };
    // Worked counts: 300 MiB / 4,096 = 76,800 sectors, 64 MiB / 4,096 = 16,384, 64 MiB / 512 =
    // 131,072, 16 MiB / 512 = 32,768. For ext4 the expected 512 is the device's, not mkfs's
    // 4,096-byte block size.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = tmp_.File("fs.img");
        ASSERT_TRUE(MakeImage(image, c.bytes));
        std::string command = c.make;
        std::string loop;
        // mkfs.exfat is given a loop device of 4,096-byte sectors instead of the file; without
        // root the case is skipped by continue and the later cases still run.
        if (command.find("LOOP4096") != std::string::npos) {
            if (!testsupport::IsRoot()) {
                std::cout << "[  SKIPPED ] " << c.name << ": needs root for a loop device of 4,096-byte sectors\n";
                continue;
            }
            // losetup prints the device it attached; trailing newlines and spaces are trimmed
            // before it replaces the eight-letter placeholder.
            loop = testsupport::ShellOutput("losetup -b 4096 -f --show " + image + " 2>/dev/null");
            while (!loop.empty() && (loop.back() == '\n' || loop.back() == ' ')) loop.pop_back();
            ASSERT_FALSE(loop.empty());
            command.replace(command.find("LOOP4096"), 8, loop);
        }
        // Only the first IMG is replaced, which is all any command here holds.
        if (command.find("IMG") != std::string::npos) command.replace(command.find("IMG"), 3, image);
        const int status = testsupport::Shell(command + " >/dev/null 2>&1");
        // The loop device is detached before the status is asserted, so a failed mkfs does not
        // leave it attached; the formatted bytes stay in the image file.
        if (!loop.empty()) testsupport::Shell("losetup -d " + loop);
        ASSERT_EQ(status, 0) << command;

        // An empty table: the image is reached only by path, and a plain file has no sector size,
        // so any 4,096 must come from the boot sector.
        UseTable({});
        TDirDisk disk(*os_);
        disk.SetDevicePath(image);
        EXPECT_EQ(disk.BytesPerSector(), c.wantBytesPerSector);
        if (c.wantTotalSectors != 0) {
            EXPECT_EQ(disk.TotalSectors(), c.wantTotalSectors);
        }
        // Sector 1 lies one sector size in: the FAT32 information sector begins "RRaA".
        if (std::string(c.name).rfind("FAT32", 0) == 0) {
            std::vector<uint8_t> buffer(4096);
            // With 4,096-byte sectors, sector 1 starts at byte 4,096, so the buffer holds one
            // whole sector of that size.
            disk.SetFirstSector(1);
            ASSERT_TRUE(disk.ReadSectors(buffer.data(), 4095));
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), 4), "RRaA");
        }
    }
}

TEST(BootSectorGeometry, NtfsClustersAboveOneHundredTwentyEightSectors) {
    // NTFS writes 2^n sectors per cluster above 128 as 256 - n; its count is the device's.
    std::vector<uint8_t> s = BootSector(4096, 0xF4, 0, 0);
    // Writes the eight-byte name at offset 3 that marks the block as NTFS.
    std::memcpy(&s[3], "NTFS    ", 8);
    const std::optional<inspector::TBootGeometry> g = inspector::BootSectorGeometry(s.data());
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->BytesPerSector, 4096);
    EXPECT_EQ(g->SectorsPerCluster, 4096);
    EXPECT_EQ(g->TotalSectors, 0u);
    // Bytes 11 and 12 hold the sector size; clearing both leaves no geometry at all.
    s[11] = s[12] = 0;  // 0 bytes per sector: none
    EXPECT_FALSE(inspector::BootSectorGeometry(s.data()).has_value());
}

TEST_F(DirectDiskTest, RetriesCountDeviceReads) {
    UseStandardTable();
    TDirDisk disk(*os_);
    std::vector<uint8_t> buffer(512);
    struct Case {
        int retries;
        int failures;  // -1: every read fails
        bool wantRead;
        int wantReads;
    };
    // Each ReadSectors attempt makes up to Retries reads of its own: Retries x Retries in all.
    const Case cases[] = {{1, 0, true, 1}, {1, 1, false, 1}, {3, 1, true, 2}, {3, -1, false, 9}};
    // One retry and one failure gives a single failed read; three retries and one failure gives a
    // failed read then a good one, 2 in all; three retries with every read failing gives 3 × 3 =
    // 9. The same disk serves every case, with Reset clearing the counts before each.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "retries " << c.retries << ", failures " << c.failures);
        disk.SetRetries(c.retries);
        os_->Reset();
        if (c.failures != 0) os_->FailCall(TestPlatform::Call::ReadVolume, 1, platform::ERROR_CRC, c.failures);
        EXPECT_EQ(disk.ReadSectors(buffer.data(), 511), c.wantRead);
        EXPECT_EQ(os_->CallCount(TestPlatform::Call::ReadVolume), c.wantReads);
        if (!c.wantRead) {
            EXPECT_EQ(disk.LastFailure().Error, platform::ERROR_CRC);
        }
    }
    // Out-of-range settings are clamped: at least 1, at most 25.
    disk.SetRetries(0);
    EXPECT_EQ(disk.Retries(), 1);
    disk.SetRetries(99);
    EXPECT_EQ(disk.Retries(), 25);
}

TEST_F(DirectDiskTest, RefusedLockMeansNoRead) {
    UseStandardTable();
    TDirDisk disk(*os_);
    disk.SetNeedDiskLock(true);
    std::vector<uint8_t> buffer(512);
    os_->Reset();
    // Only the first lock is refused; with the lock needed, the refusal stops the read before any
    // ReadVolume.
    os_->FailCall(TestPlatform::Call::LockVolume, 1, platform::ERROR_LOCK_VIOLATION);
    EXPECT_FALSE(disk.ReadSectors(buffer.data(), 511));
    EXPECT_EQ(os_->CallCount(TestPlatform::Call::ReadVolume), 0);
    EXPECT_EQ(disk.LastFailure().Error, platform::ERROR_LOCK_VIOLATION);

    // After Reset the lock is granted: one lock, then one read.
    os_->Reset();
    EXPECT_TRUE(disk.ReadSectors(buffer.data(), 511));
    EXPECT_EQ(os_->CallCount(TestPlatform::Call::LockVolume), 1);
    EXPECT_EQ(os_->CallCount(TestPlatform::Call::ReadVolume), 1);
    // Unlocked again: the next locked read gets its lock.
    EXPECT_TRUE(disk.ReadSectors(buffer.data(), 511));
}

TEST(FloppyChs, LogicalSectorsToCylinderHeadSector) {
    struct Case {
        uint32_t logical;
        uint8_t cylinder, head, sector;
    };
    // The expected values follow 18 sectors a track and 2 heads: cylinder = L / 36, head = (L /
    // 18) mod 2, sector = L mod 18 + 1; 35 gives 0, 1, 18 and 2,879 gives 79, 1, 18.
    const Case cases[] = {{0, 0, 0, 1}, {17, 0, 0, 18}, {18, 0, 1, 1}, {35, 0, 1, 18}, {36, 1, 0, 1}, {2879, 79, 1, 18}};
    for (const Case& c : cases) {
        const inspector::TChsAddress a = inspector::FloppyChs(c.logical, inspector::FloppyFormats[4]);
        EXPECT_EQ(a.Cylinder, c.cylinder) << c.logical;
        EXPECT_EQ(a.Head, c.head) << c.logical;
        EXPECT_EQ(a.Sector, c.sector) << c.logical;
    }
    // 360 KB: 9 sectors a track.
    const inspector::TChsAddress a = inspector::FloppyChs(35, inspector::FloppyFormats[1]);
    // With 9 a track, 35 gives cylinder 35 / 18 = 1, head (35 / 9) mod 2 = 1 and sector 35 mod 9 +
    // 1 = 9.
    EXPECT_EQ(a.Cylinder, 1);
    EXPECT_EQ(a.Head, 1);
    EXPECT_EQ(a.Sector, 9);
}

TEST_F(DirectDiskTest, FloppyReadsNeedARemovableDrive) {
    UseStandardTable();
    // The marker goes at logical sector 35 of A:'s image, byte 35 × 512 = 17,920.
    ASSERT_TRUE(WriteAt(tmp_.File("a.img"), 35 * 512, "SECTOR 35"));
    TDirDisk disk(*os_);
    std::vector<uint8_t> buffer(1024);
    disk.SetFirstSector(35);
    disk.SetSectors(2);
    // Lower-case a is accepted; the last argument picks the row of FloppyFormats, 4 as in the CHS
    // test.
    ASSERT_TRUE(disk.ReadFloppySectors('a', buffer.data(), 4));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), 9), "SECTOR 35");
    EXPECT_FALSE(disk.ReadFloppySectors('A', buffer.data(), 5)) << "no such format row";

    EXPECT_TRUE(disk.DriveValid());
    // C: is not removable, so the floppy read is refused and the disk's drive is marked invalid.
    EXPECT_FALSE(disk.ReadFloppySectors('C', buffer.data(), 4));
    EXPECT_FALSE(disk.DriveValid());
}

TEST_F(DirectDiskTest, FailedQueryKeepsTheSectorSizeAndTellsWhy) {
    // E's boot sector says 1,024 bytes a sector and 1,000 sectors; G uses the same image, so only
    // an injected failure can make G fail.
    ASSERT_TRUE(MakeFatImage(tmp_.File("e.img"), 1 << 20, BootSector(1024, 1, 1000, 0)));
    UseTable({Drive('E', tmp_.Path(), tmp_.File("e.img")), Drive('F', tmp_.Path(), tmp_.File("missing.img")),
              Drive('G', tmp_.Path(), tmp_.File("e.img"))});
    TDirDisk disk(*os_);
    disk.SetDriveName('E');
    ASSERT_EQ(disk.BytesPerSector(), 1024);

    // missing.img is never made: the open fails and every count drops to 0, but the last good
    // sector size is kept.
    disk.SetDriveName('F');
    EXPECT_EQ(disk.TotalSectors(), 0u);
    EXPECT_EQ(disk.TotalClusters(), 0u);
    EXPECT_EQ(disk.CapacitySectors(), 0u);
    EXPECT_EQ(disk.CapacityClusters(), 0u);
    EXPECT_EQ(disk.BytesPerSector(), 1024);
    EXPECT_EQ(disk.LastFailure().Error, platform::ERROR_FILE_NOT_FOUND);
    EXPECT_NE(disk.FailureReason().find("OpenVolume"), std::string::npos) << disk.FailureReason();

    // Injected before G is selected, so G's open meets it.
    os_->FailCall(TestPlatform::Call::OpenVolume, 1, platform::ERROR_ACCESS_DENIED);
    disk.SetDriveName('G');
    EXPECT_EQ(disk.TotalSectors(), 0u);
    // Without root the reason is root; as root the refusal is the system's own.
    // Named by the device this system knows, not the Win32 "\\.\G:".
    EXPECT_EQ(disk.FailureReason(), ::geteuid() != 0 ? "Reading raw sectors needs root (Access is denied.)"
                                                     : "The system refuses to open " + tmp_.File("e.img") +
                                                           " for reading (Access is denied.)");

    // A good query on E clears the reason G left.
    disk.SetDriveName('E');
    EXPECT_EQ(disk.TotalSectors(), 1000u);
    EXPECT_EQ(disk.FailureReason(), "") << "a good query leaves no reason behind";
}

TEST_F(DirectDiskTest, ThePartialLastSectorOfAnImageCounts) {
    // 4 whole sectors and 100 bytes: 5 sectors, the last one partial. A read that stops at the
    // end is whole and says how many bytes are real; one that starts beyond it fails.
    const std::string image = tmp_.File("odd.img");
    // 2,148 bytes: 4 whole sectors of 512 and 100 more, counted as 5.
    ASSERT_TRUE(MakeImage(image, 4 * 512 + 100));
    ASSERT_TRUE(WriteAt(image, 4 * 512, "TAIL"));
    UseTable({});
    TDirDisk disk(*os_);
    disk.SetDevicePath(image);
    ASSERT_EQ(disk.TotalSectors(), 5u);
    std::vector<uint8_t> buffer(1024, 0xCC);
    // Sectors 3 and 4: 512 bytes of sector 3 plus the 100 real bytes of sector 4 make 612, with
    // TAIL at buffer offset 512.
    disk.SetFirstSector(3);
    disk.SetSectors(2);
    ASSERT_TRUE(disk.ReadSectors(buffer.data(), 1023));
    EXPECT_EQ(disk.LastReadBytes(), 612u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()) + 512, 4), "TAIL");
    // Sector 5 starts at byte 2,560, past the file's end, so the read fails with end-of-file and
    // names the image.
    disk.SetFirstSector(5);
    disk.SetSectors(1);
    EXPECT_FALSE(disk.ReadSectors(buffer.data(), 1023));
    EXPECT_EQ(disk.LastFailure().Error, platform::ERROR_HANDLE_EOF);
    EXPECT_EQ(disk.LastFailure().Path, image);
}

TEST_F(DirectDiskTest, Ext4ImageByPathTakesItsGeometryFromTheDevice) {
    const std::string image = tmp_.File("ext4.img");
    ASSERT_TRUE(MakeImage(image, 16 << 20));
    // Plain mkfs.ext4 on 16 MiB; the expected 32,768 sectors of 512 come from the device, not from
    // a parameter block.
    ASSERT_EQ(testsupport::Shell("mkfs.ext4 -q -F " + image + " >/dev/null 2>&1"), 0);
    // The table is set after the image is made; a device path works alongside lettered drives, and
    // switching to C below uses this table.
    UseStandardTable();
    TDirDisk disk(*os_);
    disk.SetDevicePath(image);
    // A disk selected by path reports DevicePathDrive as its name, not a letter.
    EXPECT_EQ(disk.DriveName(), TDirDisk::DevicePathDrive);
    EXPECT_TRUE(disk.GeometryFromDevice());
    EXPECT_EQ(disk.BytesPerSector(), 512);
    EXPECT_EQ(disk.TotalSectors(), 32768u);
    EXPECT_EQ(disk.CapacitySectors(), 32768u);
    EXPECT_EQ(disk.SectorsPerCluster(), 8);

    // The ext4 superblock begins at byte 1,024; its magic 0xEF53 is at byte 56 of it.
    std::vector<uint8_t> buffer(512);
    // Sector 2 covers bytes 1,024 to 1,535, where the superblock starts; its magic is stored
    // little-endian, 0x53 then 0xEF.
    disk.SetFirstSector(2);
    ASSERT_TRUE(disk.ReadSectors(buffer.data(), 511));
    EXPECT_EQ(buffer[56], 0x53);
    EXPECT_EQ(buffer[57], 0xEF);

    os_->Reset();
    disk.SetDevicePath(image);
    EXPECT_EQ(os_->CallCount(TestPlatform::Call::OpenVolume), 0) << "the same path again queries nothing";
    // A letter after a path goes back to the table's C:, with its 2,880 sectors.
    disk.SetDriveName('C');
    EXPECT_EQ(disk.DriveName(), 'C');
    EXPECT_EQ(disk.TotalSectors(), 2880u);
    // An empty path leaves no drive: invalid, and 0 sectors.
    disk.SetDevicePath("");
    EXPECT_FALSE(disk.DriveValid());
    EXPECT_EQ(disk.TotalSectors(), 0u);
}

TEST_F(DirectDiskTest, LoopDeviceWith4096ByteSectors) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "needs root to attach a loop device";
    const std::string image = tmp_.File("ext4.img");
    ASSERT_TRUE(MakeImage(image, 16 << 20));
    ASSERT_EQ(testsupport::Shell("mkfs.ext4 -q -F -b 4096 " + image + " >/dev/null 2>&1"), 0);
    // Attaches the ext4 image as a loop device of 4,096-byte sectors; losetup prints the device
    // name, trimmed below.
    std::string device = testsupport::ShellOutput("losetup -b 4096 -f --show " + image + " 2>/dev/null");
    while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
    if (device.empty()) GTEST_SKIP() << "no free loop device";
    // Its destructor detaches the loop device on every exit from the test, a failed ASSERT
    // included.
    struct Detach {
        std::string device;
        ~Detach() { testsupport::Shell("losetup -d " + device); }
    } detach{device};

    UseTable({});
    TDirDisk disk(*os_);
    disk.SetDevicePath(device);
    EXPECT_TRUE(disk.GeometryFromDevice());
    EXPECT_EQ(disk.BytesPerSector(), 4096);
    // 16 MiB / 4,096 = 4,096 sectors.
    EXPECT_EQ(disk.TotalSectors(), 4096u);
    std::vector<uint8_t> buffer(4096);
    // Sector 0 is 4,096 bytes here, so it already holds the superblock at byte 1,024, with its
    // magic at 1,024 + 56.
    ASSERT_TRUE(disk.ReadSectors(buffer.data(), 4095));
    EXPECT_EQ(buffer[1024 + 56], 0x53);
    EXPECT_EQ(buffer[1024 + 57], 0xEF);
}

}  // namespace
