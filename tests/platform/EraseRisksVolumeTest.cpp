// Erase risks and the no-copy-on-write mend on real loop volumes of the test's own, mounted with
// the options that matter, as the live mount table shows them. Root only.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "LoopVolume.h"
#include "platform/posix/DriveTable.h"
#include "platform/posix/EraseRisks.h"
#include "platform/posix/PosixPlatform.h"

using namespace platform;
using testsupport::LoopVolume;
using testsupport::Shell;
using testsupport::ShellOutput;

namespace {

// The live table's entry for the volume alone, so nothing else can be reached.
std::vector<DriveEntry> TableOf(const LoopVolume& volume) {
    for (DriveEntry entry : posix::SystemDriveTable()) {
        if (entry.MountPoint != volume.MountPoint()) continue;
        entry.Letter = 'X';
        return {entry};
    }
    return {};
}

std::vector<EraseRiskKind> KindsOf(PosixPlatform& os) {
    std::vector<EraseRisk> risks;
    EXPECT_TRUE(os.GetEraseRisks('X', risks));
    std::vector<EraseRiskKind> kinds;
    for (const EraseRisk& r : risks) kinds.push_back(r.Kind);
    return kinds;
}

bool Remount(const LoopVolume& volume, const std::string& options) {
    return Shell("mount -o remount," + options + " " + volume.MountPoint()) == 0;
}

bool TimerEnabled() {
    posix::RiskSources sources;
    sources.AskSystemctl = posix::AskSystemctlForTrimTimer;
    return posix::TrimTimerEnabled(sources);
}

#define REQUIRE_VOLUME(var, size, fsType)                                \
    std::string volumeError;                                             \
    auto var = LoopVolume::Create(size, fsType, volumeError);            \
    if (!var) GTEST_SKIP() << "no test volume: " << volumeError

}  // namespace

TEST(EraseRisksOnLoopVolumes, Ext4DiscardAndTheWeeklyTrim) {
    REQUIRE_VOLUME(volume, 64u << 20, "ext4");
    // Loop devices pass discards on to their image as holes.
    ASSERT_TRUE(posix::DeviceDiscards(posix::BlockDeviceName(volume->Device())));
    ASSERT_TRUE(Remount(*volume, "discard"));
    PosixPlatform discarding(TableOf(*volume));
    EXPECT_EQ(KindsOf(discarding), std::vector<EraseRiskKind>{EraseRiskKind::FreedAtOnce});

    ASSERT_TRUE(Remount(*volume, "nodiscard"));
    PosixPlatform plain(TableOf(*volume));
    const std::vector<EraseRiskKind> weekly{EraseRiskKind::WeeklyTrim};
    EXPECT_EQ(KindsOf(plain), TimerEnabled() ? weekly : std::vector<EraseRiskKind>{});
}

TEST(EraseRisksOnLoopVolumes, BtrfsCompressionIsFoundAndNewFilesAreStoredAsWritten) {
    REQUIRE_VOLUME(volume, 256u << 20, "btrfs");
    ASSERT_TRUE(Remount(*volume, "compress-force=zstd,discard=async"));
    PosixPlatform os(TableOf(*volume));
    const auto kinds = KindsOf(os);
    ASSERT_GE(kinds.size(), 2u);
    EXPECT_EQ(kinds.front(), EraseRiskKind::FreedAtOnce);
    EXPECT_EQ(kinds.back(), EraseRiskKind::Compressed);

    // A file made through the platform is exempted while empty; one that already holds data
    // cannot be, and says so.
    const HANDLE made = os.CreateFile("X:\\made.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    bool asWritten = false;
    EXPECT_TRUE(os.GetFileStoredAsWritten(made, asWritten));
    EXPECT_TRUE(asWritten);
    EXPECT_TRUE(os.CloseHandle(made));
    EXPECT_NE(ShellOutput("lsattr " + volume->MountPoint() + "/made.bin").substr(0, 22).find('C'), std::string::npos);

    std::ofstream(volume->MountPoint() + "/older.bin") << "data written before";
    const HANDLE older = os.CreateFile("X:\\older.bin", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(older, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(os.GetFileStoredAsWritten(older, asWritten));
    EXPECT_FALSE(asWritten);
    EXPECT_TRUE(os.CloseHandle(older));
}
