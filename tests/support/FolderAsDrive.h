#pragma once
// A drive of the test's own behind the system's backend, shown alone, so nothing the test does
// can reach another drive. On Linux a fresh temp folder that the POSIX backend shows as the letter
// asked for. On Windows the scratch drive the test run made for itself (FVN_TEST_DRIVE, "T:"),
// which the Win32 backend is made to show alone: there the drive's folder is its root "T:\", and
// what the test leaves in it goes with this object. Tests run one at a time on that drive.
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "FolderDrive.h"
#include "TempFolder.h"
#include "platform/Platform.h"
#ifdef _WIN32
#include "ScratchDrive.h"
#include "platform/win32/Win32Platform.h"
#else
#include "platform/posix/PosixPlatform.h"
#endif

namespace testsupport {

class TFolderDrive {
public:
    // device: the raw volume the drive table names (a disk image of the test's own, say); on
    // Windows the drive's own "\\.\T:".
    explicit TFolderDrive(char letter, const std::string& prefix = "fvn-test", const std::string& fileSystem = "ext4",
                          const std::string& device = {})
        : letter_(letter) {
#ifdef _WIN32
        (void)prefix;
        (void)fileSystem;
        (void)device;
        if (fvntest::ScratchLetter() != letter) return;
        folder_ = std::string(1, letter) + ":\\";
        // An empty root has not even "." to list, which the iterator takes for a missing folder.
        std::error_code empty;
        for (const auto& entry : std::filesystem::directory_iterator(folder_, empty)) before_.insert(entry.path());
        backend_ = std::make_unique<platform::Win32Platform>(std::string(1, letter));
#else
        temp_ = std::make_unique<TempFolder>(prefix);
        folder_ = temp_->Path();
        platform::DriveEntry entry = FolderDrive(letter, folder_, platform::DRIVE_FIXED, fileSystem);
        entry.Device = device;
        backend_ = std::make_unique<platform::PosixPlatform>(std::vector<platform::DriveEntry>{entry});
#endif
    }
    ~TFolderDrive() {
        backend_.reset();  // every handle closed before the files go
#ifdef _WIN32
        namespace fs = std::filesystem;
        std::error_code ignored;
        if (folder_.empty()) return;
        std::set<fs::path> left;
        for (const auto& entry : fs::directory_iterator(folder_, ignored))
            if (before_.count(entry.path()) == 0) left.insert(entry.path());
        for (const fs::path& path : left) {
            // Read-only entries are left on purpose by some tests.
            fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
            for (auto it = fs::recursive_directory_iterator(path, ignored); it != fs::recursive_directory_iterator();
                 it.increment(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            fs::remove_all(path, ignored);
        }
#endif
    }
    TFolderDrive(const TFolderDrive&) = delete;
    TFolderDrive& operator=(const TFolderDrive&) = delete;

    // Why the drive cannot be had here; empty when it can.
    [[nodiscard]] std::string SkipReason() const {
        if (backend_) return {};
        return std::string("needs drive ") + letter_ +
               ": of the test run's own: set FVN_TEST_DRIVE to it (the Windows tests run on T:)";
    }
    [[nodiscard]] char Letter() const { return letter_; }
    // The drive's root as the system names it: "/tmp/fvn-test-x1y2z3", on Windows "T:\".
    [[nodiscard]] const std::string& Folder() const { return folder_; }
    // A name in the root folder, in the system's own form.
    [[nodiscard]] std::string File(const std::string& name) const {
        return folder_.empty() || folder_.back() == '\\' ? folder_ + name : folder_ + "/" + name;
    }
    // Throws with the reason where the drive cannot be had.
    [[nodiscard]] platform::IPlatform& Backend() {
        if (!backend_) throw std::runtime_error(SkipReason());
        return *backend_;
    }

private:
    char letter_;
    std::string folder_;
#ifdef _WIN32
    std::set<std::filesystem::path> before_;
#else
    std::unique_ptr<TempFolder> temp_;
#endif
    std::unique_ptr<platform::IPlatform> backend_;
};

}  // namespace testsupport
