/*
 * Builds a drive table from the specs, lists it through a POSIX backend, wraps that in a test
 * double that caps each drive's capacity, and installs the double for the object's life.
 * Construction order matters: the double refers to the backend and the scope to the double, so
 * reverse member destruction uninstalls first and deletes the temporary folders last.
 */
#include "TestDrives.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FolderDrive.h"
#include "platform/posix/DriveTable.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Exact string match against mountinfo's mount points, reread on every call, so the folder must be
// spelled as the kernel lists it; an unreadable file yields false.
bool IsMountPoint(const std::string& folder) {
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    for (const auto& mount : platform::posix::ParseMountInfo(text.str()))
        if (mount.MountPoint == folder) return true;
    return false;
}

}  // namespace

TTestDrives::TTestDrives(const std::vector<TDriveSpec>& specs, bool liveMounts) {
    for (const TDriveSpec& wanted : specs) {
        // With an empty MountPoint, letter 'E' gets root_/drive-E inside the temporary root.
        const std::string folder = wanted.MountPoint.empty() ? root_.Path() + "/drive-" + std::string(1, wanted.Letter)
                                                           : wanted.MountPoint;
        if (wanted.MountPoint.empty()) fs::create_directories(folder);
        platform::DriveEntry entry = testsupport::FolderDrive(wanted.Letter, folder, wanted.DriveType, wanted.FileSystem);
        entry.Label = wanted.Label.empty() ? std::string("TEST") + wanted.Letter : wanted.Label;
        entry.DisplayName = entry.Label + " (" + std::string(1, wanted.Letter) + ":) on " + entry.MountPoint;
        table_.push_back(entry);
    }
    if (liveMounts) {
        // The lambda keeps its own copies, and table[i] belongs to specs[i] because one entry is
        // pushed per spec, in order.
        backend_ = std::make_unique<platform::PosixPlatform>([table = table_, specs] {
            std::vector<platform::DriveEntry> mounted;
            for (size_t i = 0; i < table.size(); ++i)
                if (specs[i].MountPoint.empty() || IsMountPoint(table[i].MountPoint)) mounted.push_back(table[i]);
            return mounted;
        });
    } else {
        backend_ = std::make_unique<platform::PosixPlatform>(table_);
    }
    double_ = std::make_unique<platform::TestPlatform>(*backend_);
    for (size_t i = 0; i < specs.size(); ++i) {
        // Limits are keyed by mount point; a capacity of 0 sets none.
        if (specs[i].Capacity > 0) double_->LimitCapacity(table_[i].MountPoint, specs[i].Capacity);
    }
    scope_ = std::make_unique<platform::ScopedPlatform>(*double_);
}

TTestDrives::~TTestDrives() = default;

std::string TTestDrives::Folder(char letter) const {
    for (const auto& entry : table_) {
        if (entry.Letter == letter) return entry.MountPoint;
    }
    // An unknown letter yields an empty string; with duplicate letters, the first entry wins.
    return {};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that exists and holds exactly "<missing>" reads the same as an absent one.
    if (!file) return "<missing>";
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    // A folder that cannot be listed yields an empty list.
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        // ext file systems put lost+found at a mounted volume's root; skipping it keeps
        // loop-mounted and plain folders alike.
        if (name != "lost+found") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testsupport
