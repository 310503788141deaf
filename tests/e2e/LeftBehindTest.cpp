// Nothing is left behind by any end of a run, and runs and clean-ups never step on each other:
// fvn on loop-mounted volumes of the test's own, killed, paused, run twice, cleaned up after.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "FvnProcess.h"
#include "FolderDrive.h"
#include "marking/LeftoverFiles.h"
#include "platform/posix/PosixPlatform.h"

using namespace e2e;
using testsupport::Shell;

namespace {

const std::string kText = "Owner: Jane Example, +1 555 0100";

// The free space comes back once the kernel has let the killed run's files go.
bool FreeSpaceBack(const std::string& folder, uint64_t freeBefore) {
    for (int waited = 0; waited < 5000; waited += 20) {
        if (FreeBytes(folder) * 100 >= freeBefore * 99) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Lets a run go on in steps of a few milliseconds, stopped in between, until it has taken `bytes`
// of the free space: the moment a disk is full passes too quickly to hit by watching alone.
bool StopWhenFilled(pid_t pid, const std::string& folder, uint64_t freeBefore, uint64_t bytes) {
    for (int step = 0; step < 200000; ++step) {
        ::kill(pid, SIGSTOP);
        int status = 0;
        if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return false;  // it ended
        if (FreeBytes(folder) + bytes <= freeBefore) return true;
        ::kill(pid, SIGCONT);
        ::usleep(step < 100 ? 20000 : 1000);
    }
    return false;
}

// kill -9 (the out-of-memory killer, a crash) at three moments of a fill: in the first piece, in
// a later piece of a volume over 2 GiB, and with the disk full. Right after the process is gone
// no temporary file is there and the space is free again, without any clean-up.
TEST(LeftBehind, AKilledRunLeavesNothingBehind) {
    REQUIRE_VOLUME(volume, 2560u << 20, "ext4");
    const std::string root = volume->MountPoint();
    WriteAll(root + "/keep.txt", "keep");
    const uint64_t freeBefore = FreeBytes(root);
    struct Moment {
        const char* Name;
        uint64_t Taken;  // kill once the run has taken this much of the free space
    };
    const Moment moments[] = {
        {"in the first piece", 256u << 20},
        {"in the second piece", (2100ull << 20)},
        // ext4 keeps 16 MiB of a volume this size back from every writer, root too.
        {"with the disk full", freeBefore - (20u << 20)},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.Name);
        FvnRun run({"write", "--text", kText, root});
        const bool reached = WaitUntilFilled(root, freeBefore, m.Taken - std::min<uint64_t>(m.Taken, 64u << 20), 120000) &&
                             StopWhenFilled(run.Pid(), root, freeBefore, m.Taken);
        ::kill(run.Pid(), SIGKILL);
        EXPECT_EQ(run.Wait(), -1) << "the run ended before it was killed";
        ASSERT_TRUE(reached);
        EXPECT_FALSE(HasTemporaryFiles(root));
        EXPECT_TRUE(FreeSpaceBack(root, freeBefore)) << FreeBytes(root) << " of " << freeBefore << " free";
    }
    EXPECT_EQ(ReadAll(root + "/keep.txt"), "keep");
    ASSERT_TRUE(volume->Unmount());
    EXPECT_EQ(Shell("e2fsck -fn " + volume->Image() + " >/dev/null 2>&1"), 0);
}

// A run paused in the middle while clean-ups run (fvn cleanup, and the wizard's clean-up at its
// start on the same drive): its files stay, and once it goes on it ends marked.
TEST(LeftBehind, CleanUpsLeaveARunningMarkingAlone) {
    REQUIRE_VOLUME(volume, 512u << 20, "ext4", /*directIo=*/true);
    const std::string root = volume->MountPoint();
    const uint64_t freeBefore = FreeBytes(root);
    FvnRun run({"write", "--write-size", "1048576", "--text", kText, root});
    ASSERT_TRUE(WaitUntilFilled(root, freeBefore, 32u << 20));
    ::kill(run.Pid(), SIGSTOP);
    const uint64_t freeWhilePaused = FreeBytes(root);

    const RunResult cleanup = RunFvn({"cleanup", "--yes", root});
    EXPECT_EQ(cleanup.status, 0) << cleanup.out << cleanup.err;
    {
        // The wizard's start-up clean-up, over a drive table that holds only this volume.
        platform::PosixPlatform only(std::vector<platform::DriveEntry>{testsupport::FolderDrive('E', root)});
        platform::ScopedPlatform use(only);
        const marking::TLeftoverDeletion result = marking::DeleteLeftoverFiles(marking::FindLeftoverFiles({"E:\\"}));
        EXPECT_TRUE(result.Deleted.empty());
    }
    EXPECT_LE(FreeBytes(root), freeWhilePaused);  // the run's data is all still there

    ::kill(run.Pid(), SIGCONT);
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    EXPECT_FALSE(HasTemporaryFiles(root));
    EXPECT_TRUE(FreeSpaceBack(root, freeBefore));
}

// Two runs on one volume at once would each claim the whole free space: the second is refused
// for that drive at once, and the first ends marked.
TEST(LeftBehind, ASecondRunOnTheSameVolumeIsRefusedAtOnce) {
    REQUIRE_VOLUME(volume, 512u << 20, "ext4", /*directIo=*/true);
    const std::string root = volume->MountPoint();
    const uint64_t freeBefore = FreeBytes(root);
    FvnRun first({"write", "--write-size", "1048576", "--text", kText, root});
    ASSERT_TRUE(WaitUntilFilled(root, freeBefore, 16u << 20));

    const auto start = std::chrono::steady_clock::now();
    const RunResult second = RunFvn({"write", "--text", kText, root});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find(": another run is marking it"), std::string::npos) << second.err;
    EXPECT_EQ(second.out.find("marked ("), std::string::npos) << second.out;
    EXPECT_LT(took, std::chrono::seconds(5));

    EXPECT_EQ(first.Wait(), 0) << first.Err();
    EXPECT_NE(first.Out().find(") marked: "), std::string::npos) << first.Out();
    EXPECT_TRUE(FreeSpaceBack(root, freeBefore));
}

// A clean-up deletes only what the engine itself makes: regular files with its names. A user's
// file, a FIFO, a link and a folder that happen to match stay.
TEST(LeftBehind, CleanUpDeletesOnlyTheEnginesOwnPieces) {
    REQUIRE_VOLUME(volume, 32u << 20, "ext4");
    const std::string root = volume->MountPoint();
    WriteAll(root + "/report.fvntmp", "a user's report");
    WriteAll(root + "/target.txt", "the link's target");
    ASSERT_EQ(::mkfifo((root + "/1111AAAA.FVNTMP").c_str(), 0600), 0);
    fs::create_symlink(root + "/target.txt", root + "/2222BBBB.FVNTMP");
    fs::create_directory(root + "/3333CCCC.FVNTMP");
    WriteAll(root + "/0A1B2C3D.FVNTMP", std::string(4096, 'x'));  // what an interrupted run leaves

    const RunResult listed = RunFvn({"cleanup", root});  // no terminal: lists, deletes nothing
    EXPECT_EQ(listed.status, 1);
    EXPECT_NE(listed.out.find("0A1B2C3D.FVNTMP"), std::string::npos) << listed.out;
    for (const char* other : {"report.fvntmp", "1111AAAA", "2222BBBB", "3333CCCC"})
        EXPECT_EQ(listed.out.find(other), std::string::npos) << listed.out;

    const RunResult cleaned = RunFvn({"cleanup", "--yes", root});
    EXPECT_EQ(cleaned.status, 0) << cleaned.err;
    EXPECT_FALSE(fs::exists(root + "/0A1B2C3D.FVNTMP"));
    EXPECT_EQ(ReadAll(root + "/report.fvntmp"), "a user's report");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(root + "/1111AAAA.FVNTMP")));
    EXPECT_TRUE(fs::is_symlink(root + "/2222BBBB.FVNTMP"));
    EXPECT_EQ(ReadAll(root + "/target.txt"), "the link's target");
    EXPECT_TRUE(fs::is_directory(root + "/3333CCCC.FVNTMP"));
}

}  // namespace
