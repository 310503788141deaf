/*
 * Answers the volume questions of the platform interface on Linux: free space, drive type, volume
 * information, erase risks, physical devices, deletion of nameless files, descriptor limits and
 * volume identity. Caller paths are resolved through Locate, and each call then works on the
 * returned folder descriptor and relative path, so a drive letter is never reread by its mount
 * point name. PinDriveRoot, UnpinDriveRoot and DriveRootMounted share pinned_ under mutex_. A pin
 * holds the drive root's descriptor and a flock on a per-volume hold file from TakeHold until it
 * is unpinned.
 */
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

namespace {

constexpr long kExtMagic = 0xEF53;  // ext2, ext3 and ext4 alike

// The kernel's name of a block device ("loop0", "sda1"); empty when it has none.
std::string BlockDeviceName(dev_t device) {
    std::error_code ec;
    // The sysfs entry for a device number is a link whose last component is the kernel's name. Any
    // error, such as a device with no sysfs entry, yields the empty string, which callers treat as
    // no name.
    const fs::path link = fs::read_symlink("/sys/dev/block/" + std::to_string(major(device)) + ":" +
                                              std::to_string(minor(device)), ec);
    return ec ? std::string() : link.filename().string();
}

// Returns the statfs type of a path, or 0 when it cannot be opened or stat'ed; callers read 0 as
// failure. When asked, it also gives the st_dev of the entry.
long FileSystemMagic(int dirFd, const std::string& path, dev_t* device = nullptr) {
    // O_PATH needs no read permission on the entry, so a folder the caller cannot list still
    // yields its file-system type.
    const int fd = ::openat(dirFd, path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return 0;
    struct statfs sf {};
    struct stat st {};
    const bool known = ::fstatfs(fd, &sf) == 0 && ::fstat(fd, &st) == 0;
    ::close(fd);
    if (device != nullptr) *device = st.st_dev;
    return known ? static_cast<long>(sf.f_type) : 0;
}

}  // namespace

// Example: as root on ext4 with f_bfree 1000 and a reserved_clusters of 200, it returns 800. If
// the reserve is 1200, it returns 0 rather than wrapping around.
uint64_t PosixPlatform::FillableBlocks(int dirFd, const std::string& path, const struct statvfs& sv) {
    // Anyone but root gets f_bavail as is, since the ext reserve is not theirs to fill.
    if (::geteuid() != 0) return sv.f_bavail;
    // Root may use the blocks ext2/3/4 keep in reserve for it, and must fill them too; the
    // clusters ext4 keeps back for itself (counted as free) nobody can fill. Elsewhere free
    // blocks beyond f_bavail are the file system's own (btrfs's metadata reserve, say).
    dev_t device = 0;
    // The device number comes from the same fstat, so the sysfs lookup below names the device of
    // this very file system.
    if (FileSystemMagic(dirFd, path, &device) != kExtMagic) return sv.f_bavail;
    uint64_t keptBack = 0;
    if (const std::string name = BlockDeviceName(device); !name.empty()) {
        std::ifstream in("/sys/fs/ext4/" + name + "/reserved_clusters");
        // An unreadable or missing counter counts as no blocks kept back.
        if (!(in >> keptBack)) keptBack = 0;
    }
    return sv.f_bfree > keptBack ? sv.f_bfree - keptBack : 0;
}

bool PosixPlatform::GetDiskFreeSpaceEx(const std::string& root, uint64_t& freeBytesAvailableToCaller,
                                       uint64_t& totalNumberOfBytes, uint64_t& totalNumberOfFreeBytes) {
    static const char* const kOp = "GetDiskFreeSpaceEx";
    // An empty root asks about the current directory.
    std::optional<Location> where = Locate(root.empty() ? "." : root);
    if (!where) return Fail(kOp, root, t_lastError);
    struct statvfs sv {};
    if (!StatVolume(where->DirFd, where->Path, sv, nullptr))
        return Fail(kOp, root, errno == ENOENT ? ERROR_PATH_NOT_FOUND : posix::Win32ErrorFromErrno(errno));
    // Some file systems report f_frsize as 0; f_bsize is then the block unit. Example: a unit of
    // 4096 and f_blocks of 1000 give a total of 4,096,000 bytes.
    const uint64_t unit = sv.f_frsize != 0 ? sv.f_frsize : sv.f_bsize;
    // Unlike the total free figure, the caller's figure leaves out ext4's clusters kept back when
    // run as root.
    freeBytesAvailableToCaller = FillableBlocks(where->DirFd, where->Path, sv) * unit;
    totalNumberOfBytes = static_cast<uint64_t>(sv.f_blocks) * unit;
    totalNumberOfFreeBytes = static_cast<uint64_t>(sv.f_bfree) * unit;
    return true;
}

bool PosixPlatform::GetDiskFreeSpace(const std::string& root, uint32_t& sectorsPerCluster, uint32_t& bytesPerSector,
                                     uint32_t& numberOfFreeClusters, uint32_t& totalNumberOfClusters) {
    static const char* const kOp = "GetDiskFreeSpace";
    std::optional<Location> where = Locate(root.empty() ? "." : root);
    if (!where) return Fail(kOp, root, t_lastError);
    struct statvfs sv {};
    struct stat st {};
    if (!StatVolume(where->DirFd, where->Path, sv, &st))
        return Fail(kOp, root, errno == ENOENT ? ERROR_PATH_NOT_FOUND : posix::Win32ErrorFromErrno(errno));
    const uint64_t unit = sv.f_frsize != 0 ? sv.f_frsize : sv.f_bsize;
    // The reported sector is never larger than the block unit. Example: a 4096-byte logical sector
    // on a 1024-byte unit becomes 1024, with one sector per cluster.
    uint32_t sector = posix::LogicalSectorSize(major(st.st_dev), minor(st.st_dev));
    if (unit < sector) sector = static_cast<uint32_t>(unit);
    bytesPerSector = sector;
    // Example: a unit of 4096 and 512-byte sectors give 8 sectors per cluster, so a cluster is
    // 4096 bytes again.
    sectorsPerCluster = static_cast<uint32_t>(std::max<uint64_t>(1, unit / sector));
    const uint64_t cluster = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
    const uint64_t usable = (::geteuid() == 0 ? sv.f_bfree : sv.f_bavail) * unit;
    const uint64_t total = static_cast<uint64_t>(sv.f_blocks) * unit;
    // Both counts are capped at UINT32_MAX, because the older interface cannot express larger
    // volumes.
    numberOfFreeClusters = static_cast<uint32_t>(std::min<uint64_t>(usable / cluster, UINT32_MAX));
    totalNumberOfClusters = static_cast<uint32_t>(std::min<uint64_t>(total / cluster, UINT32_MAX));
    return true;
}

uint32_t PosixPlatform::GetDriveType(const std::string& root) {
    char letter = 0;
    std::string rest;
    // Only the letter decides the type for a drive path; any folder after it is not checked.
    if (SplitDrivePath(root, letter, rest)) {
        const DriveEntry* drive = EntryOf(letter);
        return drive != nullptr ? drive->DriveType : DRIVE_NO_ROOT_DIR;
    }
    struct stat st {};
    // A native path must be an existing folder. It then takes the type of the table drive that
    // DriveOfPath finds for it, or DRIVE_UNKNOWN when none matches.
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DRIVE_NO_ROOT_DIR;
    const DriveEntry* drive = EntryOf(DriveOfPath(root));
    return drive != nullptr ? drive->DriveType : DRIVE_UNKNOWN;
}

bool PosixPlatform::GetVolumeInformation(const std::string& root, VolumeInformation& info) {
    static const char* const kOp = "GetVolumeInformation";
    std::optional<Location> where = Locate(root);
    if (!where) return Fail(kOp, root, t_lastError);
    // Used only for naming the file system of a path that belongs to no table drive.
    const std::optional<std::string> native = NativePath(root);
    struct stat st {};
    if (::fstatat(where->DirFd, where->Path.c_str(), &st, 0) != 0)
        return Fail(kOp, root, errno == ENOENT ? ERROR_PATH_NOT_FOUND : posix::Win32ErrorFromErrno(errno));
    const DriveEntry* drive = EntryOf(where->Drive != 0 ? where->Drive : DriveOfPath(root));
    // A path under a drive's mount point can lie on another file system mounted below it.
    struct stat driveRoot {};
    // The drive's label and serial apply only when the path's st_dev equals the root's. A
    // different device means another file system mounted below the drive, which falls back to the
    // device-derived values below.
    if (drive != nullptr && where->Drive != 0 && where->Root.Device != st.st_dev) drive = nullptr;
    // For a native path, the drive from DriveOfPath is compared by stat'ing its mount point.
    if (drive != nullptr && where->Drive == 0 &&
        (::stat(drive->MountPoint.c_str(), &driveRoot) != 0 || driveRoot.st_dev != st.st_dev))
        drive = nullptr;
    info = VolumeInformation{};
    info.MaxComponentLength = 255;
    info.FileSystemFlags = 0;
    struct statvfs sv {};
    // If StatVolume fails, the volume is reported writable; this is not treated as an error.
    if (StatVolume(where->DirFd, where->Path, sv, nullptr) && (sv.f_flag & ST_RDONLY) != 0)
        info.FileSystemFlags |= VOLUME_FLAG_READ_ONLY;
    if (drive != nullptr) {
        info.VolumeName = drive->Label;
        info.SerialNumber = drive->SerialNumber;
        info.FileSystemName = !drive->FileSystem.empty() ? drive->FileSystem : posix::FileSystemOfPath(drive->MountPoint);
    } else {
        // Without a drive, the serial is derived from the decimal text of the device number, so it
        // stays the same for as long as that device number does.
        info.SerialNumber = posix::SerialFromUuid(std::to_string(st.st_dev));
        info.FileSystemName = posix::FileSystemOfPath(native.value_or(where->Path));
    }
    return true;
}


bool PosixPlatform::CheckFolderWritable(const std::string& folder) {
    static const char* const kOp = "CheckFolderWritable";
    std::optional<Location> where = Locate(folder);
    if (!where) return Fail(kOp, folder, t_lastError);
    // Creating entries in a folder needs both write and search permission. AT_EACCESS checks them
    // against the effective ids, the same ones that later calls are checked against.
    if (::faccessat(where->DirFd, where->Path.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
    return FailErrno(kOp, folder, where->Native(), errno);
}

bool PosixPlatform::GetEraseRisks(char letter, std::vector<EraseRisk>& risks) {
    risks.clear();
    const DriveEntry* drive = EntryOf(letter);
    if (drive == nullptr) return Fail("GetEraseRisks", std::string(1, Upper(letter)) + ":\\", ERROR_PATH_NOT_FOUND);
    bool timerEnabled;
    {
        std::lock_guard lock(mutex_);
        // The timer's state is asked once per platform object. The lock is held across the query,
        // so concurrent callers do not query twice.
        if (!trimTimer_) {
            posix::RiskSources sources;
            sources.AskSystemctl = posix::AskSystemctlForTrimTimer;
            trimTimer_ = posix::TrimTimerEnabled(sources);
        }
        timerEnabled = *trimTimer_;
    }
    // The risks are worked out outside the lock from the cached timer state.
    risks = posix::EraseRisksOf(*drive, timerEnabled);
    return true;
}

bool PosixPlatform::GetDriveDevices(char letter, std::vector<std::string>& devices) {
    devices.clear();
    const DriveEntry* drive = EntryOf(letter);
    if (drive == nullptr) return Fail("GetDriveDevices", std::string(1, Upper(letter)) + ":\\", ERROR_PATH_NOT_FOUND);
    // A drive known by its folder alone lies on the device of the file system that holds it.
    struct stat st {};
    // Three fallbacks: the table's device, then the device number of the folder's own file system,
    // and, when even stat fails, the mount point itself as the only name.
    if (!drive->Device.empty()) devices = posix::PhysicalDevicesOf(drive->Device);
    else if (::stat(drive->MountPoint.c_str(), &st) == 0) devices = posix::PhysicalDevicesOfNumber(st.st_dev);
    else devices = {drive->MountPoint};
    t_lastError = ERROR_SUCCESS;
    return true;
}

bool PosixPlatform::CanDeleteOnClose(const std::string& folder) {
    std::optional<Location> where = Locate(folder);
    if (!where) return Fail("CanDeleteOnClose", folder, t_lastError);
    dev_t device = 0;
    const long magic = FileSystemMagic(where->DirFd, where->Path, &device);
    // A magic of 0 means the entry could not be opened or stat'ed; errno is left from that
    // failure.
    if (magic == 0) return FailErrno("CanDeleteOnClose", folder, {}, errno);
    // A file without a name goes with its last descriptor however the process ends; after a
    // power cut only a file system that keeps a list of such files and replays it at mount
    // frees them (a journal's orphan list). Elsewhere their space would be lost, unseen, until
    // a file-system check: pieces there keep names that the next clean-up finds.
    constexpr long kXfsMagic = 0x58465342, kTmpfsMagic = 0x01021994;
    // These file systems are accepted outright. An ext file system qualifies only when the kernel
    // lists a journal for its device under /proc/fs/jbd2; every other type returns false.
    if (magic == kBtrfsMagic || magic == kXfsMagic || magic == kTmpfsMagic) return true;
    if (magic != kExtMagic) return false;
    const std::string name = BlockDeviceName(device);
    std::error_code ec;
    return !name.empty() && fs::exists("/proc/fs/jbd2/" + name + "-8", ec);
}

uint32_t PosixPlatform::ReserveOpenHandles(uint32_t wanted) {
    // What the process has open now, and a margin for the libraries' own.
    constexpr uint64_t margin = 64;
    uint64_t open = 0;
    std::error_code ec;
    // Each entry is an open descriptor; a listing error stops the count where it is.
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++open;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const uint64_t needed = open + margin + wanted;
    // Only the soft limit is raised, and never past the hard limit. If setrlimit fails, the old
    // limit stands.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min<uint64_t>(limit.rlim_max, needed);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY) return wanted;
    // Example: 20 open, 1000 wanted and limits of 1024/4096 raise the soft limit to 1084, leaving
    // room 1000. With a hard limit of 1024 the room is only 940, and 940 is returned.
    const uint64_t room = limit.rlim_cur > open + margin ? limit.rlim_cur - open - margin : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(room, wanted));
}



bool PosixPlatform::GetVolumeIdentity(const std::string& root, VolumeIdentity& identity) {
    static const char* const kOp = "GetVolumeIdentity";
    std::optional<Location> where = Locate(root);
    if (!where) return Fail(kOp, root, t_lastError);
    if (!IdentityAt(where->DirFd, where->Path, identity))
        return FailErrno(kOp, root, where->Native(), errno);
    return true;
}

int PosixPlatform::TakeHold(const VolumeIdentity& volume, uint32_t& error) {
    // Administrators' runs hold volumes in a folder only they may write; another user's runs
    // in a folder of that user's own. Nobody else can take a hold, or break one.
    const uid_t me = ::geteuid();
    std::string folder = "/run/ferrovane";
    if (me != 0) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        // A user without an absolute runtime directory falls back to a per-uid folder under /tmp,
        // where anyone could have created that name first. The ownership and mode checks below
        // refuse such a folder.
        folder = runtime != nullptr && runtime[0] == '/' ? std::string(runtime) + "/ferrovane"
                                                        : "/tmp/ferrovane-" + std::to_string(me);
    }
    (void)::mkdir(folder.c_str(), me == 0 ? 0755 : 0700);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        error = Win32ErrorFromErrno(errno);
        return -1;
    }
    struct stat st {};
    // The folder must belong to the effective user and must not be writable by group or others
    // (022). Otherwise someone else could swap or pre-create the hold file.
    if (::fstat(dir, &st) != 0 || st.st_uid != me || (st.st_mode & 022) != 0) {
        ::close(dir);
        error = ERROR_ACCESS_DENIED;
        return -1;
    }
    char name[96];
    // The name depends only on the device number and the root's id. Every mount of the volume, in
    // every process, therefore meets the same hold file.
    std::snprintf(name, sizeof name, "volume-%u-%u-%llu.hold", major(volume.Device), minor(volume.Device),
                  static_cast<unsigned long long>(volume.RootId));
    int fd;
    do {
        fd = ::openat(dir, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    const int openError = errno;
    ::close(dir);
    if (fd < 0) {
        error = Win32ErrorFromErrno(openError);
        return -1;
    }
    // O_NOFOLLOW already refuses a link; this check also refuses a FIFO or device and a file owned
    // by anyone else.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me) {
        ::close(fd);
        error = ERROR_ACCESS_DENIED;
        return -1;
    }
    // The kernel drops the lock with the process, however it ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another open file holds the lock. That can be another process, or
        // another pin of the same volume in this one, because flock locks belong to each open.
        error = errno == EWOULDBLOCK ? ERROR_LOCK_VIOLATION : Win32ErrorFromErrno(errno);
        ::close(fd);
        return -1;
    }
    error = ERROR_SUCCESS;
    // The caller owns the descriptor; closing it releases the hold.
    return fd;
}

bool PosixPlatform::PinDriveRoot(char letter, VolumeIdentity& identity) {
    static const char* const kOp = "PinDriveRoot";
    letter = Upper(letter);
    const std::string root = std::string(1, letter) + ":\\";
    const DriveEntry* drive = EntryOf(letter);
    if (drive == nullptr) return Fail(kOp, root, ERROR_PATH_NOT_FOUND);
    {
        std::lock_guard lock(mutex_);
        // A letter can be pinned only once until UnpinDriveRoot; a second pin fails with
        // ERROR_LOCK_VIOLATION.
        if (pinned_.count(letter) != 0) return Fail(kOp, root, ERROR_LOCK_VIOLATION);
    }
    uint32_t error = ERROR_SUCCESS;
    // The order matters: the root is opened and checked, its identity is read, and then the hold
    // is taken on that identity. Each failure closes whatever this call opened before returning.
    const int fd = OpenDriveRoot(*drive, error);
    if (fd < 0) return Fail(kOp, root, error);
    PinnedRoot pin{fd, {}, drive->MountPoint, -1};
    // An empty path makes IdentityAt describe the opened root folder itself.
    if (!IdentityAt(fd, "", pin.Identity)) {
        const int identityError = errno;
        ::close(fd);
        return FailErrno(kOp, root, drive->MountPoint, identityError);
    }
    // One run per volume: every mount of the volume and every process shares the hold.
    pin.HoldFd = TakeHold(pin.Identity, error);
    if (pin.HoldFd < 0) {
        ::close(fd);
        return Fail(kOp, root, error);
    }
    identity = pin.Identity;
    std::lock_guard lock(mutex_);
    // The pin keeps the root descriptor and the hold until UnpinDriveRoot or the destructor.
    pinned_[letter] = std::move(pin);
    return true;
}

bool PosixPlatform::UnpinDriveRoot(char letter) {
    letter = Upper(letter);
    std::lock_guard lock(mutex_);
    auto pin = pinned_.find(letter);
    // An unpinned letter reports ERROR_INVALID_HANDLE, as a closed handle would.
    if (pin == pinned_.end()) return Fail("UnpinDriveRoot", std::string(1, letter) + ":\\", ERROR_INVALID_HANDLE);
    ::close(pin->second.Fd);
    if (pin->second.HoldFd >= 0) ::close(pin->second.HoldFd);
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
        // The pin is copied so that the mount check below runs without holding mutex_.
        pin = found->second;
    }
    // ERROR_DEV_NOT_EXIST reports that the pinned root is no longer mounted.
    if (!StillMounted(pin)) return Fail("DriveRootMounted", root, ERROR_DEV_NOT_EXIST);
    return true;
}


}  // namespace platform
