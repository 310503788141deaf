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

// Raw volumes, read only.

namespace platform {

using namespace posix;
namespace fs = std::filesystem;

// ---- raw volumes -------------------------------------------------------------------------------

HANDLE PosixPlatform::OpenVolume(const std::string& device) {
    static const char* const kOp = "OpenVolume";
    std::string native;
    std::string mountPoint;
    char checkedLetter = 0;  // a drive of the system's table: its device must be its volume's
    if (device.rfind("\\\\.\\", 0) == 0) {
        // "\\.\E:": the volume device behind drive E:
        const std::string name = device.substr(4);
        char letter = 0;
        std::string rest;
        const DriveEntry* drive = nullptr;
        if (SplitDrivePath(name, letter, rest) && (rest.empty() || rest == "\\")) drive = EntryOf(letter);
        if (drive == nullptr || drive->Device.empty() || drive->Device[0] != '/') {
            Fail(kOp, device, ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        native = drive->Device;
        mountPoint = drive->MountPoint;
        checkedLetter = drive->MountId != 0 ? letter : 0;
    } else {
        std::optional<std::string> path = NativePath(device);
        if (!path || path->empty()) {
            Fail(kOp, device, ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        native = *path;
    }
    // Only a disk, a partition or an image is read: a FIFO would block the reader for good, a
    // socket or character device (/dev/zero, a terminal) has no sectors. Nothing blocks here.
    struct stat named {};
    if (::stat(native.c_str(), &named) == 0 && (S_ISFIFO(named.st_mode) || S_ISSOCK(named.st_mode) || S_ISCHR(named.st_mode))) {
        Fail(kOp, device, ERROR_BAD_FILE_TYPE);
        return INVALID_HANDLE_VALUE;
    }
    int fd;
    do {
        fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        FailErrno(kOp, device, native, errno);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        const bool wrongKind = !S_ISDIR(st.st_mode);
        ::close(fd);
        Fail(kOp, device, wrongKind ? ERROR_BAD_FILE_TYPE : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (checkedLetter != 0) {
        // The device the table names is read only when it is the one the drive's file system
        // lives on: a name can be made to stand for something else (a file bound over the
        // device node, a device-mapper name reused), and the figure would be of that.
        std::optional<Location> root = Locate(std::string(1, checkedLetter) + ":\\");
        const uint32_t refusal = !root                                          ? t_lastError
                                 : !S_ISBLK(st.st_mode)                         ? ERROR_NOT_SAME_DEVICE
                                 : major(root->Root.Device) != 0 && st.st_rdev != root->Root.Device ? ERROR_NOT_SAME_DEVICE
                                                                                                    : ERROR_SUCCESS;
        if (refusal != ERROR_SUCCESS) {
            ::close(fd);
            Fail(kOp, device, refusal);
            return INVALID_HANDLE_VALUE;
        }
    }
    // A block device's cached pages can be older than the device: blocks that a file system
    // discarded or wrote around the cache. Reads must show the device as it is now.
    if (S_ISBLK(st.st_mode)) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    std::lock_guard lock(mutex_);
    HANDLE handle = NewHandle();
    // Whole aligned blocks are read past the page cache (ReadVolume): one copy less for long
    // reads, and never a cached page in place of the device's own bytes.
    const int directFd = S_ISBLK(st.st_mode) ? ::open(native.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC) : -1;
    bool discardsAtOnce = false;
    if (const DriveEntry* drive = mountPoint.empty() ? nullptr : EntryOf(device[4]))
        for (const EraseRisk& risk : posix::EraseRisksOf(*drive, false))
            discardsAtOnce = discardsAtOnce || risk.Kind == EraseRiskKind::FreedAtOnce;
    volumes_[handle] = OpenVolumeDevice{fd, device, S_ISBLK(st.st_mode), mountPoint, directFd, discardsAtOnce};
    t_lastError = ERROR_SUCCESS;
    return handle;
}

bool PosixPlatform::ReadVolume(HANDLE volume, uint64_t position, void* buffer, uint32_t count, uint32_t& bytesRead) {
    bytesRead = 0;
    std::optional<OpenVolumeDevice> v = VolumeOf(volume);
    if (!v) return Fail("ReadVolume", "", ERROR_INVALID_HANDLE);
    if (position > static_cast<uint64_t>(INT64_MAX))
        return Fail("ReadVolume", v->Path, ERROR_INVALID_PARAMETER, -1, count);
    auto* bytes = static_cast<char*>(buffer);
    constexpr uint64_t kDirectAlignment = 4096;  // a whole page: every logical sector size divides it
    int fd = v->DirectFd >= 0 && position % kDirectAlignment == 0 && count % kDirectAlignment == 0 &&
                     reinterpret_cast<uintptr_t>(buffer) % kDirectAlignment == 0
                 ? v->DirectFd
                 : v->Fd;
    while (bytesRead < count) {
        ssize_t n = ::pread(fd, bytes + bytesRead, count - bytesRead, static_cast<off_t>(position + bytesRead));
        if (n > 0) {
            bytesRead += static_cast<uint32_t>(n);
            if (bytesRead % kDirectAlignment != 0) fd = v->Fd;  // a short read leaves the rest unaligned
            continue;
        }
        if (n == 0) break;  // the end of the device
        if (errno == EINTR) continue;
        if (errno == EINVAL && fd != v->Fd) {
            fd = v->Fd;
            continue;
        }
        return Fail("ReadVolume", v->Path, posix::Win32ErrorFromErrno(errno), static_cast<int64_t>(position), count);
    }
    return true;
}

void PosixPlatform::AdviseVolumeRead(HANDLE volume, uint64_t position, uint64_t length) {
    std::optional<OpenVolumeDevice> v = VolumeOf(volume);
    // A block device is read directly, past the page cache: pages read ahead into the cache
    // would only be read a second time.
    if (!v || v->DirectFd >= 0 || position > static_cast<uint64_t>(INT64_MAX)) return;
    const uint64_t room = static_cast<uint64_t>(INT64_MAX) - position;
    (void)::posix_fadvise(v->Fd, static_cast<off_t>(position), static_cast<off_t>(std::min(length, room)),
                          POSIX_FADV_WILLNEED);
}

bool PosixPlatform::LockVolume(HANDLE volume) {
    std::optional<OpenVolumeDevice> v = VolumeOf(volume);
    if (!v) return Fail("LockVolume", "", ERROR_INVALID_HANDLE);
    int result;
    do {
        result = ::flock(v->Fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return Fail("LockVolume", v->Path, errno == EWOULDBLOCK ? ERROR_LOCK_VIOLATION : posix::Win32ErrorFromErrno(errno));
    return true;
}

bool PosixPlatform::UnlockVolume(HANDLE volume) {
    std::optional<OpenVolumeDevice> v = VolumeOf(volume);
    if (!v) return Fail("UnlockVolume", "", ERROR_INVALID_HANDLE);
    if (::flock(v->Fd, LOCK_UN) != 0) return Fail("UnlockVolume", v->Path, posix::Win32ErrorFromErrno(errno));
    return true;
}

bool PosixPlatform::GetVolumeSectorSize(HANDLE volume, uint32_t& bytes) {
    std::optional<OpenVolumeDevice> v = VolumeOf(volume);
    if (!v) return Fail("GetVolumeSectorSize", "", ERROR_INVALID_HANDLE);
    if (!v->IsBlockDevice) {
        bytes = 512;
        return true;
    }
    int size = 0;
    if (::ioctl(v->Fd, BLKSSZGET, &size) != 0 || size <= 0)
        return Fail("GetVolumeSectorSize", v->Path, posix::Win32ErrorFromErrno(errno));
    bytes = static_cast<uint32_t>(size);
    return true;
}

bool PosixPlatform::GetVolumeByteSize(HANDLE volume, uint64_t& bytes) {
    std::optional<OpenVolumeDevice> v = VolumeOf(volume);
    if (!v) return Fail("GetVolumeByteSize", "", ERROR_INVALID_HANDLE);
    if (v->IsBlockDevice) {
        uint64_t size = 0;
        if (::ioctl(v->Fd, BLKGETSIZE64, &size) != 0) return Fail("GetVolumeByteSize", v->Path, posix::Win32ErrorFromErrno(errno));
        bytes = size;
        return true;
    }
    struct stat st {};
    if (::fstat(v->Fd, &st) != 0) return Fail("GetVolumeByteSize", v->Path, posix::Win32ErrorFromErrno(errno));
    bytes = static_cast<uint64_t>(st.st_size);
    return true;
}


}  // namespace platform
