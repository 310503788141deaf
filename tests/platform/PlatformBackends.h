#pragma once
// The backends the platform tests run against. Each maps drive X: to a folder of the test's own
// and nothing else, so no test can reach a volume it did not make. On Windows the drive is the
// scratch drive T: that the test run made for itself, shown alone by the Win32 backend.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FolderAsDrive.h"
#include "FileAttributes.h"
#include "TempFolder.h"
#include "platform/testing/TestPlatform.h"
#ifdef _WIN32
#include "platform/win32/Win32Platform.h"
#else
#include <sys/wait.h>
#include <unistd.h>

#include "LoopVolume.h"
#include "platform/posix/PosixPlatform.h"
#endif

namespace fvntest {

#ifdef _WIN32
inline constexpr char kLetter = 'T';
#else
inline constexpr char kLetter = 'X';
#endif

inline platform::DriveEntry DriveFor(const std::string& mountPoint, const std::string& device = {},
                                     const std::string& fileSystem = {}, const std::string& label = {}) {
    platform::DriveEntry d;
    d.Letter = kLetter;
    d.MountPoint = mountPoint;
    d.Device = device;
    d.FileSystem = fileSystem;
    d.Label = label;
    d.DriveType = platform::DRIVE_FIXED;
    d.TypeName = "Local Disk";
    d.DisplayName = (label.empty() ? std::string("test") : label) + " (X:) on " + mountPoint;
    d.SerialNumber = 0x1234ABCD;
    return d;
}

#ifdef _WIN32
// The Win32 backend on the scratch drive, shown alone.
class Win32Backend {
public:
    static constexpr const char* Name = "Win32OnScratchDrive";
    static constexpr bool OwnVolume = false;
    [[nodiscard]] std::string SkipReason() const { return drive_.SkipReason(); }
    [[nodiscard]] platform::IPlatform& Platform() { return drive_.Backend(); }
    [[nodiscard]] const std::string& Folder() const { return drive_.Folder(); }
    [[nodiscard]] static platform::Win32Platform Fresh() { return platform::Win32Platform(std::string(1, kLetter)); }

private:
    testsupport::TFolderDrive drive_{kLetter, "fvn-platform"};
};

// The test double, with nothing configured, around the Win32 backend on the scratch drive.
class DoubleBackend {
public:
    static constexpr const char* Name = "TestPlatformOnScratchDrive";
    static constexpr bool OwnVolume = false;
    DoubleBackend() : double_(drive_.Backend()) {}
    [[nodiscard]] std::string SkipReason() const { return drive_.SkipReason(); }
    [[nodiscard]] platform::IPlatform& Platform() { return double_; }
    [[nodiscard]] platform::TestPlatform& Double() { return double_; }
    [[nodiscard]] const std::string& Folder() const { return drive_.Folder(); }
    [[nodiscard]] static platform::Win32Platform Fresh() { return platform::Win32Platform(std::string(1, kLetter)); }

private:
    testsupport::TFolderDrive drive_{kLetter, "fvn-platform"};
    platform::TestPlatform double_;
};

using AllBackends = ::testing::Types<Win32Backend, DoubleBackend>;

// Windows keeps share modes and named objects for every opener alike, in this process or
// another: a second backend here meets what another process would.
template <class Backend>
int InAnotherProcess(const Backend& backend, const std::function<int(platform::IPlatform&)>& job) {
    auto fresh = backend.Fresh();
    return job(fresh);
}
#else
// PosixPlatform on a temp folder.
class TempFolderBackend {
public:
    static constexpr const char* Name = "PosixOnTempFolder";
    static constexpr bool OwnVolume = false;
    TempFolderBackend() : platform_(std::vector<platform::DriveEntry>{DriveFor(folder_.Path())}) {}
    [[nodiscard]] std::string SkipReason() const { return {}; }
    [[nodiscard]] platform::IPlatform& Platform() { return platform_; }
    [[nodiscard]] const std::string& Folder() const { return folder_.Path(); }
    // The same drive as another process's backend sees it.
    [[nodiscard]] platform::PosixPlatform Fresh() const { return platform::PosixPlatform(std::vector<platform::DriveEntry>{DriveFor(Folder())}); }

private:
    testsupport::TempFolder folder_{"fvn-platform"};
    platform::PosixPlatform platform_;
};

// PosixPlatform on a loop-mounted 32 MiB ext4 image of its own (root only).
class LoopVolumeBackend {
public:
    static constexpr const char* Name = "PosixOnLoopExt4";
    // A volume of the test's own, whose free space nothing else changes.
    static constexpr bool OwnVolume = true;
    LoopVolumeBackend() {
        volume_ = testsupport::LoopVolume::Create(32u << 20, "ext4", error_, false, "FVNTEST");
        if (volume_)
            platform_.emplace(std::vector<platform::DriveEntry>{
                DriveFor(volume_->MountPoint(), volume_->Device(), "ext4", "FVNTEST")});
    }
    ~LoopVolumeBackend() { platform_.reset(); }  // close every descriptor before the unmount
    [[nodiscard]] std::string SkipReason() const {
        if (const std::string why = testsupport::LoopVolume::WhyUnavailable(); !why.empty()) return why;
        return volume_ ? std::string() : "loop volume not made: " + error_;
    }
    [[nodiscard]] platform::IPlatform& Platform() { return *platform_; }
    [[nodiscard]] const std::string& Folder() const { return volume_->MountPoint(); }
    [[nodiscard]] testsupport::LoopVolume& Volume() { return *volume_; }
    [[nodiscard]] platform::PosixPlatform Fresh() const { return platform::PosixPlatform(std::vector<platform::DriveEntry>{DriveFor(Folder())}); }

private:
    std::string error_;
    std::unique_ptr<testsupport::LoopVolume> volume_;
    std::optional<platform::PosixPlatform> platform_;
};

// The test double, with nothing configured, around PosixPlatform on a temp folder.
class DoubleBackend {
public:
    static constexpr const char* Name = "TestPlatformOnTempFolder";
    static constexpr bool OwnVolume = false;
    DoubleBackend() : posix_(std::vector<platform::DriveEntry>{DriveFor(folder_.Path())}), double_(posix_) {}
    [[nodiscard]] std::string SkipReason() const { return {}; }
    [[nodiscard]] platform::IPlatform& Platform() { return double_; }
    [[nodiscard]] platform::TestPlatform& Double() { return double_; }
    [[nodiscard]] const std::string& Folder() const { return folder_.Path(); }
    [[nodiscard]] platform::PosixPlatform Fresh() const { return platform::PosixPlatform(std::vector<platform::DriveEntry>{DriveFor(Folder())}); }

private:
    testsupport::TempFolder folder_{"fvn-platform"};
    platform::PosixPlatform posix_;
    platform::TestPlatform double_;
};

using AllBackends = ::testing::Types<TempFolderBackend, LoopVolumeBackend, DoubleBackend>;

// Runs job in a child process with a backend of its own on the same drive; its exit status.
template <class Backend>
int InAnotherProcess(const Backend& backend, const std::function<int(platform::IPlatform&)>& job) {
    const pid_t child = ::fork();
    if (child == 0) {
        auto fresh = backend.Fresh();
        ::_exit(job(fresh));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

// A fresh backend for each test, gone before the next; a backend that cannot run here skips it.
template <class Backend>
class BackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend_ = std::make_unique<Backend>();
        if (const std::string reason = backend_->SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    }
    void TearDown() override { backend_.reset(); }

    platform::IPlatform& P() { return backend_->Platform(); }
    // A name in the drive's folder, in the system's own form.
    std::string Native(const std::string& name) const {
        const std::string& folder = backend_->Folder();
        return folder.back() == '\\' ? folder + name : folder + "/" + name;
    }

    std::unique_ptr<Backend> backend_;
};

inline void WriteNativeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string ReadNativeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts the process's current folder back on every way out (a folder left current on a loop
// volume would keep it from being unmounted).
class CurrentFolderGuard {
public:
    CurrentFolderGuard() : saved_(std::filesystem::current_path()) {}
    ~CurrentFolderGuard() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }
    CurrentFolderGuard(const CurrentFolderGuard&) = delete;
    CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

private:
    std::filesystem::path saved_;
};

}  // namespace fvntest
