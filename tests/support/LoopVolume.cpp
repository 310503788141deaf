#include "LoopVolume.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {

// Runs a program with exactly these arguments (no shell, so no path is ever split or expanded).
// True when it exits with 0; its standard output and error go to output, the failure to error.
bool Run(const std::vector<std::string>& argv, std::string* output = nullptr, std::string* error = nullptr) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {  // the child keeps only its copies on 1 and 2
        if (error != nullptr) *error = "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A mount helper that stays as the file system's daemon (ntfs-3g) would keep a pipe open for
    // good: what nobody reads goes nowhere.
    if (output == nullptr && error == nullptr) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    }
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string text;
    std::array<char, 512> buffer{};
    for (ssize_t n; (n = ::read(pipeFds[0], buffer.data(), buffer.size())) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer.data(), static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    if (spawned != 0) {
        if (error != nullptr) *error = argv[0] + ": cannot start";
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output != nullptr) *output = text;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (error != nullptr) *error = argv[0] + " failed: " + text;
        return false;
    }
    return true;
}

std::vector<std::string> FormatCommand(const std::string& fileSystem, const std::string& label,
                                       const std::string& image) {
    // "ext4-nojournal": ext4 without its journal, as some installers make it.
    const bool noJournal = fileSystem == "ext4-nojournal";
    std::vector<std::string> argv{"mkfs." + (noJournal ? std::string("ext4") : fileSystem)};
    if (fileSystem == "ext4" || fileSystem == "ext2" || noJournal) argv.insert(argv.end(), {"-q", "-F", "-b", "4096"});
    if (noJournal) argv.insert(argv.end(), {"-O", "^has_journal"});
    if (fileSystem == "xfs" || fileSystem == "btrfs") argv.insert(argv.end(), {"-q", "-f"});
    if (fileSystem == "ntfs") argv.insert(argv.end(), {"-Q", "-F", "-q"});
    if (!label.empty()) argv.insert(argv.end(), {fileSystem == "vfat" ? "-n" : "-L", label});
    argv.push_back(image);
    return argv;
}

// The volumes tests make come and go by the dozen: their drive letters go to a book of the
// test process's own (which the fvn processes it starts inherit), never the machine's, where
// they would push the letters of its real volumes out.
void KeepLettersOutOfTheMachinesBook() {
    static std::string folder;
    if (!folder.empty() || std::getenv("FVN_LETTER_BOOK") != nullptr) return;
    char templ[] = "/tmp/fvn-letters.XXXXXX";
    if (::mkdtemp(templ) == nullptr) return;
    folder = templ;
    ::setenv("FVN_LETTER_BOOK", (folder + "/letters").c_str(), 0);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
}

}  // namespace

int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string ShellOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> chunk{};
    size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), n);
    ::pclose(pipe);
    return out;
}

bool IsRoot() { return ::geteuid() == 0; }

std::string LoopVolume::WhyUnavailable() {
    if (!IsRoot()) return "needs root to attach and mount a loop device";
    if (::access("/dev/loop-control", F_OK) != 0) return "no /dev/loop-control on this machine";
    return {};
}

std::unique_ptr<LoopVolume> LoopVolume::Create(uint64_t sizeBytes, const std::string& fileSystem, std::string& error,
                                               bool directIo, const std::string& label) {
    if (error = WhyUnavailable(); !error.empty()) return nullptr;
    KeepLettersOutOfTheMachinesBook();
    char templ[] = "/tmp/fvn-volume.XXXXXX";
    if (::mkdtemp(templ) == nullptr) {
        error = "mkdtemp failed";
        return nullptr;
    }
    // From here on the destructor cleans up whatever step fails.
    std::unique_ptr<LoopVolume> v(new LoopVolume);
    v->folder_ = templ;
    v->image_ = v->folder_ + "/volume.img";
    v->mountPoint_ = v->folder_ + "/mnt";
    v->bytes_ = sizeBytes;
    if (::mkdir(v->mountPoint_.c_str(), 0755) != 0) {
        error = "mkdir of the mount point failed";
        return nullptr;
    }
    if (!Run({"fallocate", "-l", std::to_string(sizeBytes), v->image_}, nullptr, &error) ||
        !Run(FormatCommand(fileSystem, label, v->image_), nullptr, &error))
        return nullptr;
    std::vector<std::string> attach{"losetup", "--find", "--show", v->image_};
    if (directIo) attach.insert(attach.begin() + 1, "--direct-io=on");
    std::string device;
    if (!Run(attach, &device, &error)) return nullptr;
    device = device.substr(0, device.find('\n'));
    if (device.rfind("/dev/loop", 0) != 0) {
        error = "losetup printed no loop device: " + device;
        return nullptr;
    }
    v->device_ = device;
    if (!v->Mount()) {
        error = "mount of " + device + " failed";
        return nullptr;
    }
    error.clear();
    return v;
}

bool LoopVolume::Mount(bool readOnly) {
    if (mounted_) return true;
    std::vector<std::string> argv{"mount"};
    if (readOnly) argv.insert(argv.end(), {"-o", "ro"});
    argv.insert(argv.end(), {device_, mountPoint_});
    mounted_ = Run(argv);
    return mounted_;
}

bool LoopVolume::MountAt(const std::string& folder) {
    if (mounted_) return false;
    mountPoint_ = folder;
    return Mount();
}

bool LoopVolume::UnmountLazily() {
    if (!mounted_) return true;
    mounted_ = !Run({"umount", "-l", mountPoint_});
    return !mounted_;
}

bool LoopVolume::Unmount() {
    if (!mounted_) return true;
    ::sync();
    for (int attempt = 0; attempt < 5 && mounted_; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        mounted_ = !Run({"umount", mountPoint_});
    }
    return !mounted_;
}

LoopVolume::~LoopVolume() {
    // Still busy (a descriptor some test leaked): detach it from the tree; the kernel finishes
    // when the last user goes.
    if (!Unmount() && Run({"umount", "-l", mountPoint_})) mounted_ = false;
    if (!device_.empty()) Run({"losetup", "-d", device_});
    std::error_code ignored;
    if (!mounted_) {
        std::filesystem::remove_all(folder_, ignored);
    } else {
        // Never remove files through a mount that is still there: only what Create put next to it.
        std::filesystem::remove(image_, ignored);
    }
}

}  // namespace testsupport
