#include "platform/posix/PosixPlatform.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/posix/DriveTable.h"
#include "platform/posix/EraseRisks.h"
#include "platform/posix/ErrnoMapping.h"

#include "platform/posix/PosixHelpers.h"

// Volumes: free space, identity, pinned drive roots and holds.

namespace platform {

using namespace posix;
namespace fs = std::filesystem;

// ---- volumes and drives ----------------------------------------------------------------------

bool PosixPlatform::GetDiskFreeSpaceEx(const std::string& root, uint64_t& freeBytesAvailableToCaller,
                                       uint64_t& totalNumberOfBytes, uint64_t& totalNumberOfFreeBytes) {
    static const char* const kOp = "GetDiskFreeSpaceEx";
    std::optional<Location> where = Locate(root.empty() ? "." : root);
    if (!where) return Fail(kOp, root, ERROR_PATH_NOT_FOUND);
    struct statvfs sv {};
    if (!StatVolume(where->DirFd, where->Path, sv, nullptr))
        return Fail(kOp, root, errno == ENOENT ? ERROR_PATH_NOT_FOUND : posix::Win32ErrorFromErrno(errno));
    const uint64_t unit = sv.f_frsize != 0 ? sv.f_frsize : sv.f_bsize;
    // Root may use the blocks the file system keeps in reserve, and must fill them too.
    const uint64_t usable = ::geteuid() == 0 ? sv.f_bfree : sv.f_bavail;
    freeBytesAvailableToCaller = usable * unit;
    totalNumberOfBytes = static_cast<uint64_t>(sv.f_blocks) * unit;
    totalNumberOfFreeBytes = static_cast<uint64_t>(sv.f_bfree) * unit;
    return true;
}

bool PosixPlatform::GetDiskFreeSpace(const std::string& root, uint32_t& sectorsPerCluster, uint32_t& bytesPerSector,
                                     uint32_t& numberOfFreeClusters, uint32_t& totalNumberOfClusters) {
    static const char* const kOp = "GetDiskFreeSpace";
    std::optional<Location> where = Locate(root.empty() ? "." : root);
    if (!where) return Fail(kOp, root, ERROR_PATH_NOT_FOUND);
    struct statvfs sv {};
    struct stat st {};
    if (!StatVolume(where->DirFd, where->Path, sv, &st))
        return Fail(kOp, root, errno == ENOENT ? ERROR_PATH_NOT_FOUND : posix::Win32ErrorFromErrno(errno));
    const uint64_t unit = sv.f_frsize != 0 ? sv.f_frsize : sv.f_bsize;
    uint32_t sector = posix::LogicalSectorSize(major(st.st_dev), minor(st.st_dev));
    if (unit < sector) sector = static_cast<uint32_t>(unit);
    bytesPerSector = sector;
    sectorsPerCluster = static_cast<uint32_t>(std::max<uint64_t>(1, unit / sector));
    const uint64_t cluster = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
    const uint64_t usable = (::geteuid() == 0 ? sv.f_bfree : sv.f_bavail) * unit;
    const uint64_t total = static_cast<uint64_t>(sv.f_blocks) * unit;
    numberOfFreeClusters = static_cast<uint32_t>(std::min<uint64_t>(usable / cluster, UINT32_MAX));
    totalNumberOfClusters = static_cast<uint32_t>(std::min<uint64_t>(total / cluster, UINT32_MAX));
    return true;
}

uint32_t PosixPlatform::GetDriveType(const std::string& root) {
    char letter = 0;
    std::string rest;
    if (SplitDrivePath(root, letter, rest)) {
        const DriveEntry* drive = EntryOf(letter);
        return drive != nullptr ? drive->DriveType : DRIVE_NO_ROOT_DIR;
    }
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DRIVE_NO_ROOT_DIR;
    const DriveEntry* drive = EntryOf(DriveOfPath(root));
    return drive != nullptr ? drive->DriveType : DRIVE_UNKNOWN;
}

bool PosixPlatform::GetVolumeInformation(const std::string& root, VolumeInformation& info) {
    static const char* const kOp = "GetVolumeInformation";
    std::optional<Location> where = Locate(root);
    if (!where) return Fail(kOp, root, ERROR_PATH_NOT_FOUND);
    const std::optional<std::string> native = NativePath(root);
    struct stat st {};
    if (::fstatat(where->DirFd, where->Path.c_str(), &st, 0) != 0)
        return Fail(kOp, root, errno == ENOENT ? ERROR_PATH_NOT_FOUND : posix::Win32ErrorFromErrno(errno));
    const DriveEntry* drive = EntryOf(DriveOfPath(root));
    // A path under a drive's mount point can lie on another file system mounted below it.
    struct stat driveRoot {};
    if (drive != nullptr && where->Pinned == 0 &&
        (::stat(drive->MountPoint.c_str(), &driveRoot) != 0 || driveRoot.st_dev != st.st_dev))
        drive = nullptr;
    info = VolumeInformation{};
    info.MaxComponentLength = 255;
    info.FileSystemFlags = 0;
    if (drive != nullptr) {
        info.VolumeName = drive->Label;
        info.SerialNumber = drive->SerialNumber;
        info.FileSystemName = !drive->FileSystem.empty() ? drive->FileSystem : posix::FileSystemOfPath(drive->MountPoint);
    } else {
        info.SerialNumber = posix::SerialFromUuid(std::to_string(st.st_dev));
        info.FileSystemName = posix::FileSystemOfPath(native.value_or(where->Path));
    }
    return true;
}


bool PosixPlatform::CheckFolderWritable(const std::string& folder) {
    static const char* const kOp = "CheckFolderWritable";
    std::optional<Location> where = Locate(folder);
    if (!where) return Fail(kOp, folder, ERROR_PATH_NOT_FOUND);
    if (::faccessat(where->DirFd, where->Path.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
    return FailErrno(kOp, folder, where->DirFd == AT_FDCWD ? where->Path : std::string(), errno);
}

bool PosixPlatform::GetEraseRisks(char letter, std::vector<EraseRisk>& risks) {
    risks.clear();
    const DriveEntry* drive = EntryOf(letter);
    if (drive == nullptr) return Fail("GetEraseRisks", std::string(1, Upper(letter)) + ":\\", ERROR_PATH_NOT_FOUND);
    bool timerEnabled;
    {
        std::lock_guard lock(mutex_);
        if (!trimTimer_) {
            posix::RiskSources sources;
            sources.AskSystemctl = posix::AskSystemctlForTrimTimer;
            trimTimer_ = posix::TrimTimerEnabled(sources);
        }
        timerEnabled = *trimTimer_;
    }
    risks = posix::EraseRisksOf(*drive, timerEnabled);
    return true;
}

bool PosixPlatform::CanDeleteOnClose(const std::string& folder) {
    std::optional<Location> where = Locate(folder);
    if (!where) return Fail("CanDeleteOnClose", folder, ERROR_PATH_NOT_FOUND);
    const int fd = ::openat(where->DirFd, where->Path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return FailErrno("CanDeleteOnClose", folder, {}, errno);
    struct statfs sf {};
    const bool known = ::fstatfs(fd, &sf) == 0;
    ::close(fd);
    return known && static_cast<long>(sf.f_type) != kFuseMagic;
}

uint32_t PosixPlatform::ReserveOpenHandles(uint32_t wanted) {
    // What the process has open now, and a margin for the libraries' own.
    constexpr uint64_t margin = 64;
    uint64_t open = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++open;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const uint64_t needed = open + margin + wanted;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min<uint64_t>(limit.rlim_max, needed);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY) return wanted;
    const uint64_t room = limit.rlim_cur > open + margin ? limit.rlim_cur - open - margin : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(room, wanted));
}



bool PosixPlatform::GetVolumeIdentity(const std::string& root, VolumeIdentity& identity) {
    static const char* const kOp = "GetVolumeIdentity";
    std::optional<std::string> native = NativePath(root);
    if (!native || native->empty()) return Fail(kOp, root, ERROR_PATH_NOT_FOUND);
    if (!IdentityAt(AT_FDCWD, *native, identity)) return FailErrno(kOp, root, *native, errno);
    return true;
}

bool PosixPlatform::PinDriveRoot(char letter, VolumeIdentity& identity) {
    static const char* const kOp = "PinDriveRoot";
    letter = Upper(letter);
    const std::string root = std::string(1, letter) + ":\\";
    const DriveEntry* drive = EntryOf(letter);
    if (drive == nullptr) return Fail(kOp, root, ERROR_PATH_NOT_FOUND);
    {
        std::lock_guard lock(mutex_);
        if (pinned_.count(letter) != 0) return Fail(kOp, root, ERROR_LOCK_VIOLATION);
    }
    const int fd = OpenFolder(AT_FDCWD, drive->MountPoint);
    if (fd < 0) return FailErrno(kOp, root, drive->MountPoint, errno);
    // One run per volume: the lock is on the root folder itself, so every mount of the volume
    // and every process shares it, and the kernel drops it with the process.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Fail(kOp, root, ERROR_LOCK_VIOLATION) : FailErrno(kOp, root, drive->MountPoint, error);
    }
    PinnedRoot pin{fd, {}, drive->MountPoint};
    if (!IdentityAt(fd, "", pin.Identity)) {
        const int error = errno;
        ::close(fd);
        return FailErrno(kOp, root, drive->MountPoint, error);
    }
    identity = pin.Identity;
    std::lock_guard lock(mutex_);
    pinned_[letter] = std::move(pin);
    return true;
}

bool PosixPlatform::UnpinDriveRoot(char letter) {
    letter = Upper(letter);
    std::lock_guard lock(mutex_);
    auto pin = pinned_.find(letter);
    if (pin == pinned_.end()) return Fail("UnpinDriveRoot", std::string(1, letter) + ":\\", ERROR_INVALID_HANDLE);
    ::close(pin->second.Fd);
    pinned_.erase(pin);
    return true;
}

bool PosixPlatform::DriveRootMounted(char letter) {
    letter = Upper(letter);
    const std::string root = std::string(1, letter) + ":\\";
    PinnedRoot pin;
    {
        std::lock_guard lock(mutex_);
        auto found = pinned_.find(letter);
        if (found == pinned_.end()) return Fail("DriveRootMounted", root, ERROR_INVALID_HANDLE);
        pin = found->second;
    }
    if (!StillMounted(pin)) return Fail("DriveRootMounted", root, ERROR_DEV_NOT_EXIST);
    return true;
}


}  // namespace platform
