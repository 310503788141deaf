// Nothing in a drive's root, no mount and no failing store under a volume steers a run onto
// another disk or into a false "marked": links, FIFOs, folders and files of others named as our
// files, a covered mount, a backing store that runs out, a compressing folder, a hold an
// unprivileged user tries to take, clean-ups during a run, and power cuts and kills mid-fill.
// Every volume here is the test's own loop image.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FvnProcess.h"
#include "LoopVolume.h"

using namespace e2e;
using testsupport::LoopVolume;
using testsupport::Shell;
using testsupport::ShellOutput;

namespace {

const std::string kText = "Owner: Jane Example, 12 Sample Road, Springfield, +1 555 0100";

// A run that must not block: killed after `seconds`, and then its status is -2.
RunResult RunFvnWithin(const std::vector<std::string>& args, int seconds) {
    FvnRun run(args);
    if (run.WaitFor(seconds * 1000)) return RunResult{run.Wait(), run.Out(), run.Err()};
    ::kill(run.Pid(), SIGKILL);
    (void)run.Wait();
    return RunResult{-2, run.Out(), run.Err() + "\n(killed: it did not end within the time)"};
}

std::string Fingerprint(const std::string& path) {
    ::sync();
    return ShellOutput("sha256sum < '" + path + "'");
}

uint64_t MarkedBlocks(const std::string& image) { return e2e::MarkedBlocks(image, kText); }

// The drive letter fvn gives the volume on a device, from `fvn drives --json`; 0 when none.
char LetterOf(const std::string& device) {
    const RunResult drives = RunFvn({"drives", "--json"});
    const size_t at = drives.out.find("\"device\": \"" + device + "\"");
    if (at == std::string::npos) return 0;
    const size_t letter = drives.out.rfind("\"letter\": \"", at);
    return letter == std::string::npos ? 0 : drives.out[letter + 11];
}

// The free space after a run's files are gone: back to where it was, within `slack` bytes.
bool FreeSpaceBack(const std::string& folder, uint64_t before, uint64_t slack) {
    for (int waited = 0; waited < 5000; waited += 50) {
        if (FreeBytes(folder) + slack >= before) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A drive root holding an entry of someone else's under one of our names: a run with a kept mark,
// unmark and cleanup leave it, and what it points at on another volume, exactly as they were.
TEST(DriveRootSafety, EntriesUnderOurNamesAreNeverFollowedOpenedOrDeleted) {
    REQUIRE_VOLUME(volume, 48u << 20, "ext4");
    REQUIRE_VOLUME(other, 16u << 20, "ext4");  // holds a file of someone else's
    REQUIRE_VOLUME(raw, 16u << 20, "ext4");    // a disk nobody has mounted: its bytes stand still
    ASSERT_TRUE(raw->Unmount());
    const std::string root = volume->MountPoint();
    const std::string victim = other->MountPoint() + "/victim.bin";
    WriteAll(victim, std::string(1u << 20, 'v'));
    struct Case {
        const char* Name;
        std::function<void(const std::string& path)> Make;
        int KeptMarkRun = 2;  // fvn write --keep-mark's status where the entry is .ferrovane-mark
    };
    const Case cases[] = {
        {"a link to another loop device", [&](const std::string& p) { fs::create_symlink(raw->Device(), p); }},
        {"a link to a file on another volume", [&](const std::string& p) { fs::create_symlink(victim, p); }},
        {"a FIFO", [&](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
        {"a folder", [&](const std::string& p) { fs::create_directory(p); }},
        {"a second name of another user's file",
         [&](const std::string& p) {
             WriteAll(root + "/theirs.bin", std::string(8192, 't'));
             ASSERT_EQ(::chown((root + "/theirs.bin").c_str(), 65534, 65534), 0);
             fs::create_hard_link(root + "/theirs.bin", p);
         }},
        // Text repeated like a kept mark's, but another user's: a run may not replace it.
        {"another user's file of repeated text",
         [&](const std::string& p) {
             std::string diary;
             for (int i = 0; i < 200; ++i) diary += "my diary line. ";
             WriteAll(p, diary);
             ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         },
         1},
    };
    for (const char* name : {".ferrovane-mark", "0A1B2C3D.FVNTMP"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.Name);
            const std::string entry = root + "/" + name;
            c.Make(entry);
            const std::string deviceBefore = Fingerprint(raw->Device());
            const std::string victimBefore = ReadAll(victim);
            const std::string entryBefore = fs::is_regular_file(fs::symlink_status(entry)) ? ReadAll(entry) : "";

            const RunResult write = RunFvnWithin({"write", "--keep-mark", "1M", "--text", kText, root}, 120);
            const RunResult unmark = RunFvnWithin({"unmark", root}, 30);
            const RunResult cleanup = RunFvnWithin({"cleanup", "--yes", root}, 30);
            if (std::string(name) == ".ferrovane-mark") {
                EXPECT_EQ(write.status, c.KeptMarkRun) << write.err;
                if (c.KeptMarkRun == 2) {  // refused before anything is written
                    EXPECT_NE(write.err.find("is in the way"), std::string::npos) << write.err;
                    EXPECT_NE(write.err.find("it was left alone; nothing was written"), std::string::npos) << write.err;
                    EXPECT_NE(unmark.err.find("is not a kept mark"), std::string::npos) << unmark.err;
                } else {
                    EXPECT_NE(write.err.find("its kept mark could not be written: putting it in place failed"),
                              std::string::npos) << write.err;
                }
                EXPECT_EQ(unmark.status, 1) << unmark.err;
            } else {
                // Not ours, and not in a run's way (its pieces draw other names).
                EXPECT_EQ(write.status, 0) << write.err;
                EXPECT_NE(cleanup.status, -2) << cleanup.err;
            }
            EXPECT_EQ(Fingerprint(raw->Device()), deviceBefore);
            EXPECT_EQ(ReadAll(victim), victimBefore);
            struct stat st {};
            EXPECT_EQ(::lstat(entry.c_str(), &st), 0) << "the entry is gone";
            if (!entryBefore.empty()) {
                EXPECT_EQ(ReadAll(entry), entryBefore);
            }
            (void)RunFvnWithin({"unmark", root}, 30);  // a kept mark the piece-named cases made
            fs::remove_all(entry);
            fs::remove(root + "/theirs.bin");
        }
    }
    EXPECT_FALSE(HasTemporaryFiles(root));
}

// A watermark file is a path, never a pattern; FIFOs and character devices are refused at once.
TEST(DriveRootSafety, PipesAndDevicesAreRefusedWithoutBlocking) {
    REQUIRE_VOLUME(volume, 32u << 20, "ext4");
    const std::string folder = volume->MountPoint() + "/in";
    fs::create_directory(folder);
    WriteAll(folder + "/f1", kText);
    ASSERT_EQ(::mkfifo((folder + "/f?").c_str(), 0666), 0);
    const RunResult pattern = RunFvnWithin({"write", "--file", folder + "/f?", volume->MountPoint()}, 20);
    EXPECT_EQ(pattern.status, 2) << pattern.err;
    EXPECT_EQ(MarkedBlocks(volume->Image()), 0u);
    for (const std::string& target : {folder + "/f?", std::string("/dev/zero")}) {
        SCOPED_TRACE(target);
        const RunResult search = RunFvnWithin({"search", "Jane", target}, 20);
        EXPECT_EQ(search.status, 2) << search.err;
        EXPECT_NE(search.err.find("not a regular file, disk or image"), std::string::npos) << search.err;
    }
}

// Another volume mounted over the drive's mount point: the drive below is refused by every
// command, and the volume on top is never written for it.
TEST(DriveRootSafety, ACoveredVolumeIsRefusedAndTheOneOnTopUntouched) {
    REQUIRE_VOLUME(below, 32u << 20, "ext4");
    REQUIRE_VOLUME(top, 32u << 20, "ext4");
    const std::string place = below->MountPoint();
    ASSERT_TRUE(top->Unmount());
    ASSERT_TRUE(top->MountAt(place));
    const char letter = LetterOf(below->Device());
    ASSERT_NE(letter, 0) << RunFvn({"drives"}).out;
    const std::string drive = std::string(1, letter) + ":";
    const std::string topBefore = Fingerprint(top->Image());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"write", "--text", kText, drive},
          std::vector<std::string>{"write", "--keep-mark", "1M", "--text", kText, drive},
          std::vector<std::string>{"verify", "--text", kText, drive}, std::vector<std::string>{"unmark", drive},
          std::vector<std::string>{"cleanup", "--yes", drive}}) {
        SCOPED_TRACE(args.front() + " " + args.back());
        const RunResult run = RunFvnWithin(args, 60);
        EXPECT_NE(run.status, 0) << run.out;
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("another volume is mounted over its mount point"), std::string::npos) << run.err;
    }
    EXPECT_EQ(MarkedBlocks(top->Image()), 0u);
    EXPECT_EQ(MarkedBlocks(below->Image()), 0u);
    EXPECT_EQ(Fingerprint(top->Image()), topBefore);
    // The volume on top is a drive of its own and is marked as itself.
    const RunResult own = RunFvn({"write", "--text", kText, place});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_NE(own.out.find(top->Device()), std::string::npos) << own.out;
    EXPECT_GT(MarkedBlocks(top->Image()), 0u);
    EXPECT_EQ(MarkedBlocks(below->Image()), 0u);
    ASSERT_TRUE(top->Unmount());
}

// The store under a loop volume runs out mid-fill: writes fail with "disk full" while the volume
// still has room. The run fails with the reason; it is never "marked".
TEST(DriveRootSafety, ABackingStoreThatRunsOutFailsTheDrive) {
    if (const std::string why = LoopVolume::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
    char folder[] = "/tmp/fvn-store.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string store = folder, mnt = store + "/mnt", image = store + "/store/volume.img";
    std::string device;
    struct Cleanup {
        std::function<void()> Run;
        ~Cleanup() { Run(); }
    } cleanup{[&] {
        Shell("umount " + mnt + " 2>/dev/null");
        if (!device.empty()) Shell("losetup -d " + device);
        Shell("umount " + store + "/store 2>/dev/null");
        fs::remove_all(store);
    }};
    fs::create_directories(store + "/store");
    fs::create_directories(mnt);
    ASSERT_EQ(Shell("mount -t tmpfs -o size=96m fvn-store " + store + "/store"), 0);
    ASSERT_EQ(Shell("truncate -s 256M " + image + " && mkfs.ext4 -q -F -b 4096 " + image), 0);
    device = ShellOutput("losetup --find --show " + image);
    device = device.substr(0, device.find('\n'));
    ASSERT_EQ(device.rfind("/dev/loop", 0), 0u) << device;
    ASSERT_EQ(Shell("mount " + device + " " + mnt), 0);

    const RunResult run = RunFvnWithin({"write", "--text", kText, mnt}, 300);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.out.find("marked"), std::string::npos) << run.out;
    const bool saysWhy = run.err.find("remounted read-only") != std::string::npos ||
                         run.err.find("the device under the file system failed") != std::string::npos ||
                         run.err.find("I/O device error") != std::string::npos;
    EXPECT_TRUE(saysWhy) << run.err;
    EXPECT_NE(run.err.find(" MiB written)"), std::string::npos) << run.err;
}

// A root folder marked for compression (chattr +c): pieces are told not to compress, so the raw
// volume shows the text and the drive is marked.
TEST(DriveRootSafety, ACompressingBtrfsFolderStillGetsTheText) {
    REQUIRE_VOLUME(volume, 384u << 20, "btrfs");
    // Without nodiscard btrfs discards freed blocks by itself on a device that accepts discards.
    ASSERT_EQ(Shell("mount -o remount,nodiscard " + volume->MountPoint()), 0);
    ASSERT_EQ(Shell("chattr +c " + volume->MountPoint()), 0);
    const RunResult run = RunFvn({"write", "--text", kText, volume->MountPoint()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(") marked: "), std::string::npos) << run.out << run.err;
    EXPECT_GT(MarkedBlocks(volume->Image()) * 4096, 200u << 20);
}

// An unprivileged user who may read the drive's root locks it: root's run is not blocked.
TEST(DriveRootSafety, AnotherUsersLockDoesNotHoldTheVolume) {
    REQUIRE_VOLUME(volume, 32u << 20, "ext4");
    if (Shell("command -v setpriv >/dev/null && command -v flock >/dev/null") != 0) GTEST_SKIP() << "no setpriv or flock";
    fs::permissions(fs::path(volume->MountPoint()).parent_path(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    Shell("setpriv --reuid=65534 --regid=65534 --clear-groups flock -n " + volume->MountPoint() + " sleep 30 &");
    // Nor can it make the administrators' hold folder its own, or hold a file in it.
    Shell("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'mkdir -p /run/ferrovane; "
          "for f in /run/ferrovane/*; do flock -n \"$f\" sleep 30 & done' 2>/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const RunResult run = RunFvn({"write", "--text", kText, volume->MountPoint()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("another run"), std::string::npos) << run.err;
    Shell("pkill -u 65534 -f 'sleep 30' 2>/dev/null");
}

// A run paused on a FUSE volume (ntfs-3g), whose pieces keep their names: a clean-up meanwhile
// says it skips the drive and leaves the run's pieces; the run then ends marked.
TEST(DriveRootSafety, ACleanUpSkipsTheVolumeALiveRunHolds) {
    if (Shell("command -v mkntfs >/dev/null && test -e /dev/fuse") != 0) GTEST_SKIP() << "no ntfs-3g or FUSE";
    REQUIRE_VOLUME(volume, 256u << 20, "ntfs");
    const std::string root = volume->MountPoint();
    const uint64_t freeBefore = FreeBytes(root);
    FvnRun run({"write", "--write-size", "1048576", "--text", kText, root});
    ASSERT_TRUE(WaitUntilFilled(root, freeBefore, 32u << 20));
    ::kill(run.Pid(), SIGSTOP);
    ASSERT_TRUE(HasTemporaryFiles(root));
    const RunResult cleanup = RunFvn({"cleanup", "--yes", root});
    EXPECT_EQ(cleanup.status, 0) << cleanup.err;
    EXPECT_NE(cleanup.out.find("skipped: a run is marking it"), std::string::npos) << cleanup.out;
    EXPECT_TRUE(HasTemporaryFiles(root));
    ::kill(run.Pid(), SIGCONT);
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    EXPECT_NE(run.Out().find(") marked: "), std::string::npos) << run.Out() << run.Err();
    EXPECT_FALSE(HasTemporaryFiles(root));
}

// kill -9 mid-fill and a power cut (a copy of the image taken mid-fill, mounted as the disk would
// be after the cut), on a file system with a journal and on ones without: after the next
// `fvn cleanup` no space is lost.
TEST(DriveRootSafety, NoSpaceIsLostAfterAKillOrAPowerCut) {
    for (const char* fileSystem : {"ext4", "ext2", "ext4-nojournal"}) {
        SCOPED_TRACE(fileSystem);
        REQUIRE_VOLUME(volume, 256u << 20, fileSystem);
        const std::string root = volume->MountPoint();
        WriteAll(root + "/keep.txt", "keep");
        ::sync();
        const uint64_t freeBefore = FreeBytes(root);

        {  // kill -9
            FvnRun run({"write", "--write-size", "1048576", "--text", kText, root});
            ASSERT_TRUE(WaitUntilFilled(root, freeBefore, 96u << 20));
            ::kill(run.Pid(), SIGKILL);
            (void)run.Wait();
            const RunResult cleanup = RunFvn({"cleanup", "--yes", root});
            EXPECT_EQ(cleanup.status, 0) << cleanup.out << cleanup.err;
            EXPECT_FALSE(HasTemporaryFiles(root));
            EXPECT_TRUE(FreeSpaceBack(root, freeBefore, 1u << 20)) << FreeBytes(root) << " of " << freeBefore;
        }
        {  // the power cut: what the disk holds at one moment mid-fill
            const std::string copy = volume->Image() + ".cut";
            FvnRun run({"write", "--write-size", "1048576", "--text", kText, root});
            ASSERT_TRUE(WaitUntilFilled(root, freeBefore, 96u << 20));
            ::kill(run.Pid(), SIGSTOP);
            // The disk as a long fill leaves it: what the system held back has reached it (its
            // writeback does so every few seconds); then the power goes.
            ::sync();
            ASSERT_EQ(Shell("cp --sparse=always " + volume->Image() + " " + copy), 0);
            ::kill(run.Pid(), SIGKILL);
            (void)run.Wait();
            const std::string mnt = copy + ".mnt";
            fs::create_directory(mnt);
            std::string device = ShellOutput("losetup --find --show " + copy);
            device = device.substr(0, device.find('\n'));
            ASSERT_EQ(Shell("mount " + device + " " + mnt), 0);
            const RunResult cleanup = RunFvn({"cleanup", "--yes", mnt});
            EXPECT_EQ(cleanup.status, 0) << cleanup.out << cleanup.err;
            EXPECT_FALSE(HasTemporaryFiles(mnt));
            EXPECT_EQ(ReadAll(mnt + "/keep.txt"), "keep");
            ::sync();
            const uint64_t freeAfter = FreeBytes(mnt);
            std::cout << fileSystem << " after a power cut and fvn cleanup: " << freeAfter << " of " << freeBefore
                      << " bytes free\n";
            EXPECT_GE(freeAfter + (4u << 20), freeBefore);
            Shell("umount " + mnt + " && losetup -d " + device);
            fs::remove(mnt);
            fs::remove(copy);
        }
    }
}

}  // namespace
