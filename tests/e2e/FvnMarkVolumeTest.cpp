// The mark on real loop volumes that erase or compress it: fvn drives and fvn write see the risk
// first, a kept mark outlives a trim, btrfs compression does not hide the text, and fvn verify
// agrees with a count of the test's own over the raw image, also after a trim.
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FvnProcess.h"
#include "LoopVolume.h"

using namespace e2e;
using testsupport::Shell;
using testsupport::ShellOutput;

namespace {

const std::string kWatermark = "Owner: Jane Example, 12 Sample Road, Springfield, +1 555 0100";

uint64_t MarkedBlocks(const std::string& image) { return e2e::MarkedBlocks(image, kWatermark); }

// The free space any user may fill, or (false) the space root may fill: ext4's free blocks less
// the clusters it keeps back for itself.
uint64_t FreeBytes(const std::string& mountPoint, bool availableToUser) {
    struct statvfs sv {};
    if (::statvfs(mountPoint.c_str(), &sv) != 0) return 0;
    if (availableToUser) return static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
    struct stat st {};
    uint64_t keptBack = 0;
    if (::stat(mountPoint.c_str(), &st) == 0) {
        std::error_code ec;
        const auto device = fs::read_symlink("/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                                             std::to_string(minor(st.st_dev)), ec).filename().string();
        std::ifstream("/sys/fs/ext4/" + device + "/reserved_clusters") >> keptBack;
    }
    return (static_cast<uint64_t>(sv.f_bfree) - keptBack) * sv.f_frsize;
}

// The share fvn verify printed last ("Drive E: 98.7% of the free space ..."); -1 when none.
double VerifiedPercent(const std::string& out) {
    const size_t at = out.rfind("Drive ");
    double percent = -1;
    if (at == std::string::npos || std::sscanf(out.c_str() + at, "Drive %*c: %lf%%", &percent) != 1) return -1;
    return percent;
}

bool Remount(const LoopVolume& volume, const std::string& options) {
    return Shell("mount -o remount," + options + " " + volume.MountPoint()) == 0;
}

}  // namespace

TEST(FvnMarkVolume, DiscardDriveIsRefusedRunsWhenForcedAndItsKeptMarkOutlivesATrim) {
    REQUIRE_VOLUME(volume, 128u << 20, "ext4");
    ASSERT_TRUE(Remount(*volume, "discard"));

    const RunResult drives = RunFvn({"drives"});
    ASSERT_EQ(drives.status, 0) << drives.err;
    std::istringstream lines(drives.out);
    std::string line;
    bool shown = false;
    while (std::getline(lines, line))
        if (line.find(volume->MountPoint()) != std::string::npos) shown = line.find(" discard ") != std::string::npos;
    EXPECT_TRUE(shown) << drives.out;

    const RunResult refused = RunFvn({"write", "--text", kWatermark, volume->MountPoint()});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("discard/TRIM (mount option discard)"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("nothing was written"), std::string::npos) << refused.err;
    ::sync();
    EXPECT_EQ(MarkedBlocks(volume->Image()), 0u);

    // Forced, the run writes; read back, the discards have taken it: never "marked".
    const RunResult forced = RunFvn({"write", "--force", "--text", kWatermark, volume->MountPoint()});
    EXPECT_EQ(forced.status, 1) << forced.err;
    EXPECT_EQ(forced.out.find("marked"), std::string::npos) << forced.out;
    EXPECT_NE(forced.err.find(") failed: only 0.0% of the free space that can be filled holds the watermark"),
              std::string::npos) << forced.err;
    EXPECT_NE(forced.err.find("discards (trims) freed blocks at once"), std::string::npos) << forced.err;

    // With a kept mark, that mark is what the raw volume keeps, and all the drive is marked by.
    const RunResult kept = RunFvn({"write", "--keep-mark", "16M", "--verify", "--text", kWatermark, volume->MountPoint()});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.err.find("kept mark of 16.0 MiB written"), std::string::npos) << kept.err;
    EXPECT_NE(kept.out.find(") marked by its kept mark of 16.0 MiB alone; the free space did not keep the text: only "),
              std::string::npos) << kept.out;
    ASSERT_EQ(Shell("fstrim " + volume->MountPoint()), 0);
    ::sync();
    const uint64_t marked = MarkedBlocks(volume->Image());
    std::cout << "discard volume after fstrim: " << marked * 4096 << " bytes hold the text (kept mark 16 MiB)\n";
    EXPECT_GE(marked * 4096, 16u << 20);
    EXPECT_LT(marked * 4096, 17u << 20);

    const RunResult unmarked = RunFvn({"unmark", volume->MountPoint()});
    EXPECT_EQ(unmarked.status, 0) << unmarked.err;
    EXPECT_FALSE(fs::exists(volume->MountPoint() + "/.ferrovane-mark"));
}

TEST(FvnMarkVolume, VerifyAgreesWithTheImageAndFallsAfterATrim) {
    REQUIRE_VOLUME(volume, 256u << 20, "ext4");
    std::ofstream(volume->MountPoint() + "/keep.txt") << "keep";
    const uint64_t freeBefore = FreeBytes(volume->MountPoint(), false);
    const RunResult written = RunFvn({"write", "--text", kWatermark, volume->MountPoint()});
    ASSERT_EQ(written.status, 0) << written.err;
    ::sync();
    const double own = 100.0 * static_cast<double>(MarkedBlocks(volume->Image()) * 4096) / static_cast<double>(freeBefore);

    const RunResult verified = RunFvn({"verify", "--text", kWatermark, volume->MountPoint()});
    ASSERT_EQ(verified.status, 0) << verified.err;
    const double reported = VerifiedPercent(verified.out);
    std::cout << "after the run: fvn verify " << reported << "%, own count " << own << "%\n";
    EXPECT_GT(own, 95.0);
    EXPECT_NEAR(reported, own, 2.0) << verified.out;

    const RunResult sampled = RunFvn({"verify", "--sample", "--text", kWatermark, volume->MountPoint()});
    ASSERT_EQ(sampled.status, 0) << sampled.err;
    EXPECT_NEAR(VerifiedPercent(sampled.out), own, 2.0) << sampled.out;

    // Blocks freed in a transaction the journal has not committed are not trimmed yet.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    ::sync();
    ASSERT_EQ(Shell("fstrim " + volume->MountPoint()), 0);
    const RunResult trimmed = RunFvn({"verify", "--text", kWatermark, volume->MountPoint()});
    ASSERT_EQ(trimmed.status, 0) << trimmed.err;
    std::cout << "after fstrim: fvn verify " << VerifiedPercent(trimmed.out) << "%\n";
    EXPECT_GE(VerifiedPercent(trimmed.out), 0.0) << trimmed.out;
    EXPECT_LT(VerifiedPercent(trimmed.out), 5.0) << trimmed.out;
}

TEST(FvnMarkVolume, BtrfsCompressForceStillHoldsTheText) {
    REQUIRE_VOLUME(volume, 384u << 20, "btrfs");
    // Without nodiscard btrfs discards freed blocks by itself on a device that accepts discards.
    ASSERT_TRUE(Remount(*volume, "compress-force=zstd,nodiscard"));
    const RunResult drives = RunFvn({"drives", "--long"});
    EXPECT_NE(drives.out.find("compresses what is written (btrfs compress-force=zstd"), std::string::npos) << drives.out;

    const uint64_t available = FreeBytes(volume->MountPoint(), true);
    const RunResult written = RunFvn({"write", "--text", kWatermark, volume->MountPoint()});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out.find("compressed"), std::string::npos) << written.out;
    ::sync();
    const uint64_t marked = MarkedBlocks(volume->Image());
    const double share = 100.0 * static_cast<double>(marked * 4096) / static_cast<double>(available);
    std::cout << "btrfs compress-force=zstd: " << marked << " blocks of " << available / 4096
              << " available hold the text (" << share << "%)\n";
    EXPECT_GE(share, 90.0);
}
