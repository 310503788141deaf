// fvn write on real loop-mounted volumes: the free blocks end up holding the watermark, the
// files and the file system stay intact, and every way out removes the temporary files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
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

// The 64 KiB block the eraser lays down, worked out here independently: the text end to end,
// the remainder filled with spaces.
std::string PatternBlock(const std::string& text, size_t size = 65536) {
    std::string block;
    while (block.size() + text.size() <= size) block += text;
    block.append(size - block.size(), ' ');
    return block;
}

// Free block numbers of an ext4 image, from dumpe2fs's per-group "Free blocks:" lists.
std::vector<uint64_t> FreeBlocks(const std::string& image) {
    std::vector<uint64_t> blocks;
    std::istringstream lines(ShellOutput("dumpe2fs " + image + " 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find("  Free blocks: ");
        if (at == std::string::npos) continue;
        std::istringstream ranges(line.substr(at + 15));
        std::string range;
        while (std::getline(ranges, range, ',')) {
            range.erase(0, range.find_first_not_of(' '));
            if (range.empty()) continue;
            const auto dash = range.find('-');
            const uint64_t first = std::stoull(range.substr(0, dash));
            const uint64_t last = dash == std::string::npos ? first : std::stoull(range.substr(dash + 1));
            for (uint64_t b = first; b <= last; ++b) blocks.push_back(b);
        }
    }
    return blocks;
}

}  // namespace

TEST(FvnWriteVolume, MarksTheFreeBlocksAndLeavesFilesAndFileSystemIntact) {
    REQUIRE_VOLUME(volume, 256u << 20, "ext4");
    // A few files of different sizes, one in a folder, so the free space is not one run.
    std::map<std::string, std::string> files;
    std::string random = ShellOutput("head -c 5000000 /dev/urandom");
    files["photos.bin"] = random;
    files["notes.txt"] = "Notes that must survive.\n";
    fs::create_directory(volume->MountPoint() + "/docs");
    files["docs/letter.txt"] = std::string(123457, 'x');
    for (const auto& [name, bytes] : files) WriteAll(volume->MountPoint() + "/" + name, bytes);
    ASSERT_TRUE(volume->Unmount());
    const std::vector<uint64_t> freeBefore = FreeBlocks(volume->Image());
    ASSERT_GT(freeBefore.size(), 50000u);
    ASSERT_TRUE(volume->Mount());

    const RunResult r = RunFvn({"write", "--text", kWatermark, volume->MountPoint()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("marked"), std::string::npos) << r.out;
    EXPECT_FALSE(HasTemporaryFiles(volume->MountPoint()));
    for (const auto& [name, bytes] : files) EXPECT_EQ(ReadAll(volume->MountPoint() + "/" + name), bytes) << name;
    ASSERT_TRUE(volume->Unmount());

    EXPECT_EQ(Shell("e2fsck -fn " + volume->Image() + " >/dev/null 2>&1"), 0);

    // Every 4 KiB block of a temporary file lies at a multiple of 4 KiB in it, so it holds one
    // of the sixteen 4 KiB slices of the pattern block.
    const std::string block = PatternBlock(kWatermark);
    std::set<std::string> slices;
    for (size_t at = 0; at < block.size(); at += 4096) slices.insert(block.substr(at, 4096));
    std::ifstream image(volume->Image(), std::ios::binary);
    std::string data(4096, '\0');
    size_t marked = 0;
    for (uint64_t b : freeBefore) {
        image.seekg(static_cast<std::streamoff>(b * 4096));
        image.read(data.data(), 4096);
        if (slices.count(data) != 0) ++marked;
    }
    const double share = static_cast<double>(marked) / static_cast<double>(freeBefore.size());
    std::cout << marked << " of " << freeBefore.size() << " free blocks hold the watermark\n";
    EXPECT_GE(share, 0.97) << marked << " of " << freeBefore.size() << " free blocks hold the watermark";
}

// Two volumes on two devices are written at the same time; each is reported, in the order they
// were named, and each raw image holds the text.
TEST(FvnWriteVolume, VolumesOnTwoDevicesAreMarkedTogetherAndReportedInTheOrderNamed) {
    REQUIRE_VOLUME(first, 128u << 20, "ext4");
    REQUIRE_VOLUME(second, 96u << 20, "ext4");
    const uint64_t firstFree = FreeBytes(first->MountPoint()), secondFree = FreeBytes(second->MountPoint());
    const RunResult r = RunFvn({"write", "--text", kWatermark, second->MountPoint(), first->MountPoint()});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t secondLine = r.out.find("(" + second->MountPoint() + ", ");
    const size_t firstLine = r.out.find("(" + first->MountPoint() + ", ");
    ASSERT_NE(secondLine, std::string::npos) << r.out;
    ASSERT_NE(firstLine, std::string::npos) << r.out;
    EXPECT_LT(secondLine, firstLine) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    for (const auto& [volume, free] : {std::pair{first.get(), firstFree}, {second.get(), secondFree}}) {
        EXPECT_FALSE(HasTemporaryFiles(volume->MountPoint()));
        const uint64_t marked = MarkedBlocks(volume->Image(), kWatermark) * 4096;
        std::cout << volume->MountPoint() << ": " << marked << " of " << free << " free bytes hold the watermark\n";
        EXPECT_GE(static_cast<double>(marked), 0.95 * static_cast<double>(free)) << volume->MountPoint();
    }
}

// The same through another file system, with its own allocation and direct I/O rules.
TEST(FvnWriteVolume, XfsVolumeIsMarkedToo) {
    REQUIRE_VOLUME(volume, 320u << 20, "xfs");
    WriteAll(volume->MountPoint() + "/keep.txt", "keep me");
    const RunResult r = RunFvn({"write", "--text", kWatermark, volume->MountPoint()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(HasTemporaryFiles(volume->MountPoint()));
    EXPECT_EQ(ReadAll(volume->MountPoint() + "/keep.txt"), "keep me");
    const uint64_t freeBytes = std::stoull(ShellOutput("stat -f -c '%f * %S' " + volume->MountPoint() + " | bc"));
    ASSERT_TRUE(volume->Unmount());
    const std::string image = ReadAll(volume->Image());
    size_t copies = 0;
    for (size_t at = image.find(kWatermark); at != std::string::npos; at = image.find(kWatermark, at + 1)) ++copies;
    // Each 64 KiB block holds 65536 div the text's length copies; nearly all of the free space is covered.
    const double expected = static_cast<double>(freeBytes) / 65536.0 * static_cast<double>(65536 / kWatermark.size());
    EXPECT_GT(static_cast<double>(copies), 0.97 * expected) << copies << " copies";
    EXPECT_EQ(Shell("xfs_repair -n " + volume->Image() + " >/dev/null 2>&1"), 0);
}

TEST(FvnWriteVolume, ReadOnlyVolumeIsRefusedBeforeWritingWithTheReason) {
    REQUIRE_VOLUME(volume, 32u << 20, "ext4");
    ASSERT_TRUE(volume->Unmount());
    ASSERT_TRUE(volume->Mount(/*readOnly=*/true));
    const RunResult r = RunFvn({"write", "--text", kWatermark, volume->MountPoint()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("read-only: The media is write protected; nothing was written"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("marked"), std::string::npos) << r.out;
}

TEST(FvnWriteVolume, StopSignalsDeleteTheTemporaryFiles) {
    // A closed terminal (SIGHUP), a reader that went away (SIGPIPE) and SIGQUIT end a run as
    // Ctrl+C does: a killed run would leave the free space full of temporary files.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        // Direct I/O on the loop device and small writes keep the fill slow enough to interrupt.
        REQUIRE_VOLUME(volume, 1024u << 20, "ext4", /*directIo=*/true);
        WriteAll(volume->MountPoint() + "/keep.txt", "keep");
        const uint64_t freeBefore = FreeBytes(volume->MountPoint());
        FvnRun run({"write", "--write-size", "65536", "--text", kWatermark, volume->MountPoint()});
        // Wait until the fill is under way, then interrupt.
        const bool started = WaitUntilFilled(volume->MountPoint(), freeBefore, 4u << 20);
        ::kill(run.Pid(), signal);
        const int status = run.Wait();
        const std::string err = run.Err();
        ASSERT_TRUE(started) << err;
        ASSERT_NE(status, -1) << "fvn was killed instead of stopping: " << err;
        EXPECT_EQ(status, 1) << err;
        EXPECT_NE(err.find("stopped"), std::string::npos) << err;
        EXPECT_FALSE(HasTemporaryFiles(volume->MountPoint()));
        EXPECT_GE(FreeBytes(volume->MountPoint()) + (1u << 20), freeBefore);  // its space is back
        EXPECT_EQ(ReadAll(volume->MountPoint() + "/keep.txt"), "keep");
    }
}

// The drive's volume is unmounted lazily while it is being filled, as a USB stick pulled or an
// `umount -l` would: not a byte goes to the volume beneath its mount point, the run cleans up
// after itself on the volume it chose and says what happened.
TEST(FvnWriteVolume, VolumeUnmountedDuringTheFillFailsAndTheVolumeBeneathStaysUntouched) {
    REQUIRE_VOLUME(outer, 192u << 20, "ext4");
    REQUIRE_VOLUME(inner, 256u << 20, "ext4", /*directIo=*/true);
    const std::string place = outer->MountPoint() + "/usb";
    ASSERT_TRUE(fs::create_directory(place));
    ASSERT_TRUE(inner->Unmount());
    ASSERT_TRUE(inner->MountAt(place));
    WriteAll(place + "/keep.txt", "keep");
    const uint64_t freeBefore = FreeBytes(place);

    FvnRun run({"write", "--write-size", "65536", "--text", kWatermark, place});
    const bool started = WaitUntilFilled(place, freeBefore, 4u << 20);
    ASSERT_TRUE(inner->UnmountLazily());
    const int status = run.Wait();
    const std::string err = run.Err();
    ASSERT_TRUE(started) << err;
    ASSERT_NE(status, -1) << err;
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("the volume of drive "), std::string::npos) << err;
    EXPECT_NE(err.find("(" + place + ") is no longer mounted there"), std::string::npos) << err;

    // The folder beneath got nothing, and the outer volume holds no trace of the text.
    EXPECT_TRUE(fs::is_empty(place)) << "files landed on the volume beneath";
    ASSERT_TRUE(outer->Unmount());
    EXPECT_EQ(ReadAll(outer->Image()).find(kWatermark), std::string::npos);
    EXPECT_EQ(Shell("e2fsck -fn " + outer->Image() + " >/dev/null 2>&1"), 0);

    // The volume that was chosen is whole, with nothing left behind on it.
    EXPECT_EQ(Shell("e2fsck -fn " + inner->Image() + " >/dev/null 2>&1"), 0);
    ASSERT_TRUE(outer->Mount());
    const std::string again = fs::path(outer->Image()).parent_path().string() + "/again";
    ASSERT_TRUE(fs::create_directory(again));
    ASSERT_TRUE(inner->MountAt(again));
    EXPECT_FALSE(HasTemporaryFiles(again));
    EXPECT_EQ(ReadAll(again + "/keep.txt"), "keep");
}

// Only a drive's mount point names a drive: a folder on a drive, a folder whose mount failed and
// a file system that is no drive are refused before anything is written.
TEST(FvnWriteVolume, PathsThatAreNoDriveAreRefusedAndNothingIsWritten) {
    REQUIRE_VOLUME(volume, 32u << 20, "ext4");
    const std::string folder = volume->MountPoint() + "/folder";
    ASSERT_TRUE(fs::create_directory(folder));
    char base[] = "/tmp/fvn-e2e-nodrive.XXXXXX";
    ASSERT_NE(::mkdtemp(base), nullptr);
    const std::string tmpfs = std::string(base) + "/tmpfs";
    const std::string failedMount = std::string(base) + "/usb";  // nothing got mounted here
    ASSERT_TRUE(fs::create_directory(tmpfs));
    ASSERT_TRUE(fs::create_directory(failedMount));
    ASSERT_EQ(Shell("mount -t tmpfs -o size=8m fvn-test " + tmpfs), 0);
    const uint64_t rootFree = fs::space("/").free;

    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {folder, folder + " is not the mount point of a drive; it lies on drive "},
        {failedMount, failedMount + " is not the mount point of a drive; it lies on "},
        {tmpfs, tmpfs + " is not the mount point of a drive; it lies on a tmpfs file system, which is not a drive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const RunResult r = RunFvn({"write", "--text", kWatermark, c.path});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("; nothing was written"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(c.path));
    }
    EXPECT_FALSE(HasTemporaryFiles(volume->MountPoint()));
    EXPECT_FALSE(HasTemporaryFiles("/"));
    // Nothing near a fill's worth went anywhere (other processes may use a little meanwhile).
    EXPECT_GT(fs::space("/").free + (64u << 20), rootFree);
    Shell("umount " + tmpfs);
    fs::remove_all(base);
}

// A normal user cannot make files in a drive's root: told so before anything is written, in
// words that say what to do.
TEST(FvnWriteVolume, NormalUserIsToldThatMarkingNeedsAdministratorRights) {
    REQUIRE_VOLUME(volume, 32u << 20, "ext4");
    if (Shell("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
    // The user may reach the mount point; its root folder, root's own, is what refuses.
    fs::permissions(fs::path(volume->MountPoint()).parent_path(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + kFvn +
                                " write --text 'Jane Example' " + volume->MountPoint() + " 2>&1; echo \"exit=$?\"";
    const std::string output = ShellOutput(command);
    EXPECT_NE(output.find("marking it needs administrator rights"), std::string::npos) << output;
    EXPECT_NE(output.find("run it as root"), std::string::npos) << output;
    EXPECT_NE(output.find("exit=2"), std::string::npos) << output;
    EXPECT_EQ(output.find("Access is denied"), std::string::npos) << output;
    EXPECT_FALSE(HasTemporaryFiles(volume->MountPoint()));
}

// A normal user's run cannot reach the blocks the file system keeps for root: the result says
// how much was left and how to reach it.
TEST(FvnWriteVolume, ReservedBlocksANormalUserCannotReachAreNamed) {
    REQUIRE_VOLUME(volume, 64u << 20, "ext4");  // mkfs keeps 5% for root
    if (Shell("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
    fs::permissions(fs::path(volume->MountPoint()).parent_path(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    fs::permissions(volume->MountPoint(), fs::perms::all | fs::perms::sticky_bit);
    const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + kFvn +
                                " write --text 'Jane Example' " + volume->MountPoint() + " 2>&1; echo \"exit=$?\"";
    const std::string output = ShellOutput(command);
    // Nor may it read the raw volume back: the run is written, not verified.
    EXPECT_NE(output.find(") written, not verified ("), std::string::npos) << output;
    EXPECT_NE(output.find(" MiB of free space is reserved for the administrator and was not reached; run as "
                          "administrator (root) to mark it too."),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("exit=3"), std::string::npos) << output;
    EXPECT_FALSE(HasTemporaryFiles(volume->MountPoint()));
}
