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
#include <cstdio>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/posix/DriveTable.h"
#include "platform/posix/EraseRisks.h"
#include "platform/posix/ErrnoMapping.h"

#include "platform/posix/PosixHelpers.h"

// Files: Win32 file semantics on top of POSIX calls.

namespace platform {

using namespace posix;
namespace fs = std::filesystem;

// ---- files ---------------------------------------------------------------------------------------

HANDLE PosixPlatform::CreateFile(const std::string& fileName, uint32_t desiredAccess, uint32_t shareMode,
                                 uint32_t creationDisposition, uint32_t flagsAndAttributes) {
    static const char* const kOp = "CreateFile";
    std::optional<Location> where = Locate(fileName);
    if (!where) {
        Fail(kOp, fileName, t_lastError);
        return INVALID_HANDLE_VALUE;
    }
    if (where->Pinned != 0 && !DriveRootMounted(where->Pinned)) {
        Fail(kOp, fileName, ERROR_DEV_NOT_EXIST);
        return INVALID_HANDLE_VALUE;
    }
    const bool wantsRead = (desiredAccess & GENERIC_READ) != 0;
    const bool wantsWrite = (desiredAccess & GENERIC_WRITE) != 0;
    int flags = O_CLOEXEC | (wantsRead && wantsWrite ? O_RDWR : wantsWrite ? O_WRONLY : O_RDONLY);
    bool truncates = false;
    switch (creationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; truncates = true; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
        if (!wantsWrite) {
            Fail(kOp, fileName, ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        flags |= O_TRUNC;
        truncates = true;
        break;
    default: Fail(kOp, fileName, ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;

    // Within a drive's root nothing is followed and only our own kind of entry is touched; the
    // type is checked on the opened file itself, so an entry swapped in meanwhile changes nothing.
    const bool inDrive = where->Drive != 0;
    const int lookup = inDrive ? AT_SYMLINK_NOFOLLOW : 0;
    struct stat before {};
    const bool existed = ::fstatat(where->DirFd, where->Path.c_str(), &before, lookup) == 0;
    if (existed && creationDisposition == CREATE_NEW) {
        Fail(kOp, fileName, ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    if (existed && (S_ISDIR(before.st_mode) || (IsReadOnlyFile(before) && (wantsWrite || truncates)))) {
        Fail(kOp, fileName, ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (existed && inDrive) {
        if (const uint32_t refusal = CheckRootEntry(before, where->Root); refusal != ERROR_SUCCESS) {
            Fail(kOp, fileName, refusal);
            return INVALID_HANDLE_VALUE;
        }
    }
    // A FIFO or socket is never opened: an open would wait for a writer for good.
    if (existed && (S_ISFIFO(before.st_mode) || S_ISSOCK(before.st_mode))) {
        Fail(kOp, fileName, ERROR_BAD_FILE_TYPE);
        return INVALID_HANDLE_VALUE;
    }

    const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    const bool nameless = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    if (nameless && creationDisposition != CREATE_NEW) {
        Fail(kOp, fileName, ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Truncation waits until the opened file is known to be one that may be truncated.
    flags &= ~O_TRUNC;
    flags |= O_NONBLOCK | O_NOCTTY | (inDrive ? O_NOFOLLOW : 0);
    int fd;
    if (nameless) {
        fd = OpenNameless(*where, flags, mode);
    } else if (inDrive) {
        fd = OpenInDriveRoot(*where, flags, mode);
    } else {
        do {
            fd = ::openat(where->DirFd, where->Path.c_str(), flags, mode);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
        const int error = errno;
        if (inDrive && error == ELOOP) Fail(kOp, fileName, ERROR_CANT_RESOLVE_FILENAME);
        else if (error == ENXIO) Fail(kOp, fileName, ERROR_BAD_FILE_TYPE);  // a socket, or a FIFO without a reader
        else FailErrno(kOp, fileName, where->Native(), error);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    uint32_t refusal = ::fstat(fd, &st) != 0            ? Win32ErrorFromErrno(errno)
                       : S_ISDIR(st.st_mode)            ? ERROR_ACCESS_DENIED
                       : S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? ERROR_BAD_FILE_TYPE
                       : inDrive                        ? CheckRootEntry(st, where->Root)
                                                        : ERROR_SUCCESS;
    if (refusal == ERROR_SUCCESS && inDrive) {
        // The entry must lie on the drive's own mount, not on a file mounted over it.
        VolumeIdentity opened;
        if (IdentityAt(fd, "", opened) && opened.MountId != 0 && where->Root.MountId != 0 &&
            opened.MountId != where->Root.MountId)
            refusal = ERROR_NOT_SAME_DEVICE;
    }
    if (refusal != ERROR_SUCCESS) {
        // A file this call made is not left behind under the name.
        if (!existed && !nameless && creationDisposition != OPEN_EXISTING) (void)::unlinkat(where->DirFd, where->Path.c_str(), 0);
        ::close(fd);
        Fail(kOp, fileName, refusal);
        return INVALID_HANDLE_VALUE;
    }
    if (const int current = ::fcntl(fd, F_GETFL); current >= 0) (void)::fcntl(fd, F_SETFL, current & ~O_NONBLOCK);
    if (truncates && S_ISREG(st.st_mode) && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        FailErrno(kOp, fileName, {}, error);
        return INVALID_HANDLE_VALUE;
    }
    // A new name in a drive's root reaches the disk with the folder, so that a file a power cut
    // interrupts is still found by its name and cleaned up.
    if (inDrive && !existed && !nameless && where->Path.find('/') == std::string::npos) (void)::fsync(where->DirFd);
    // Windows share modes: a file someone holds unshared cannot be opened again; a handle that
    // asks for no sharing holds the file so. Open file description locks carry this across
    // processes and go with the descriptor, also when the process is killed.
    if (!nameless && S_ISREG(st.st_mode)) {
        if (existed && LockedByOther(fd)) {
            ::close(fd);
            Fail(kOp, fileName, ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        if (shareMode == 0) {
            struct flock lock {};
            lock.l_type = wantsWrite ? F_WRLCK : F_RDLCK;
            lock.l_whence = SEEK_SET;
            if (::fcntl(fd, F_OFD_SETLK, &lock) != 0 && (errno == EAGAIN || errno == EACCES)) {
                ::close(fd);
                Fail(kOp, fileName, ERROR_SHARING_VIOLATION);
                return INVALID_HANDLE_VALUE;
            }
        }
    }
    // O_DIRECT is switched on after the open rather than passed to it: a file system that
    // refuses it would fail an O_CREAT|O_EXCL open only after creating the file.
    if (flagsAndAttributes & FILE_FLAG_NO_BUFFERING) {
        int current = ::fcntl(fd, F_GETFL);
        if (current >= 0) (void)::fcntl(fd, F_SETFL, current | O_DIRECT);
    }
    if (flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (wantsWrite) AskForNoCopyOnWrite(fd);

    std::lock_guard lock(mutex_);
    HANDLE handle = NewHandle();
    files_[handle] = OpenFile{fd, fileName};
    // As Win32: CREATE_ALWAYS and OPEN_ALWAYS tell whether the file was there already.
    const bool reportsExisting = creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
    t_lastError = reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
    return handle;
}

bool PosixPlatform::ReadFile(HANDLE file, void* buffer, uint32_t count, uint32_t& bytesRead) {
    bytesRead = 0;
    std::optional<OpenFile> f = FileOf(file);
    if (!f) return Fail("ReadFile", "", ERROR_INVALID_HANDLE);
    const off_t start = ::lseek(f->Fd, 0, SEEK_CUR);
    auto* bytes = static_cast<char*>(buffer);
    while (bytesRead < count) {
        ssize_t n = ::read(f->Fd, bytes + bytesRead, count - bytesRead);
        if (n > 0) {
            bytesRead += static_cast<uint32_t>(n);
            continue;
        }
        if (n == 0) break;  // end of file: success with what was read
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EINVAL && DropDirectIo(f->Fd)) continue;
        // EBADF on a handle we know: it was not opened for reading.
        return Fail("ReadFile", f->Path, error == EBADF ? ERROR_ACCESS_DENIED : posix::Win32ErrorFromErrno(error),
                    start, count);
    }
    return true;
}

bool PosixPlatform::WriteFile(HANDLE file, const void* buffer, uint32_t count, uint32_t& bytesWritten) {
    bytesWritten = 0;
    std::optional<OpenFile> f = FileOf(file);
    if (!f) return Fail("WriteFile", "", ERROR_INVALID_HANDLE);
    const off_t start = ::lseek(f->Fd, 0, SEEK_CUR);
    const auto* bytes = static_cast<const char*>(buffer);
    // ext4 refuses a write whole when the disk cannot take all of it (unbuffered, or when even
    // its first page does not fit). The eraser must fill the disk to its last sector, so at the
    // disk's end the write goes on in halves, kept whole sectors for unbuffered I/O.
    constexpr uint32_t kSmallestPiece = 512;
    uint32_t piece = count;
    while (bytesWritten < count) {
        ssize_t n = ::write(f->Fd, bytes + bytesWritten, std::min(piece, count - bytesWritten));
        if (n > 0) {
            bytesWritten += static_cast<uint32_t>(n);
            continue;
        }
        const int error = n == 0 ? ENOSPC : errno;
        if (error == EINTR) continue;
        if ((error == ENOSPC || error == EDQUOT) && piece > kSmallestPiece) {
            piece = std::max(kSmallestPiece, std::min(piece, count - bytesWritten) / 2 / kSmallestPiece * kSmallestPiece);
            continue;
        }
        // An unaligned buffer, count or position: write this and the rest buffered, so a
        // file's short tail still reaches it.
        if (error == EINVAL && DropDirectIo(f->Fd)) continue;
        return Fail("WriteFile", f->Path, error == EBADF ? ERROR_ACCESS_DENIED : posix::Win32ErrorFromErrno(error),
                    start, count);
    }
    return true;
}

uint32_t PosixPlatform::SetFilePointer(HANDLE file, int32_t distanceLow, int32_t* distanceHigh, uint32_t moveMethod) {
    static const char* const kOp = "SetFilePointer";
    std::optional<OpenFile> f = FileOf(file);
    if (!f) {
        Fail(kOp, "", ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    const int64_t distance =
        distanceHigh != nullptr
            ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                   static_cast<uint32_t>(distanceLow))
            : static_cast<int64_t>(distanceLow);
    int64_t base = 0;
    if (moveMethod == FILE_CURRENT) {
        base = ::lseek(f->Fd, 0, SEEK_CUR);
    } else if (moveMethod == FILE_END) {
        struct stat st {};
        base = ::fstat(f->Fd, &st) == 0 ? st.st_size : -1;
    } else if (moveMethod != FILE_BEGIN) {
        Fail(kOp, f->Path, ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (base < 0) {
        FailErrno(kOp, f->Path, "", errno);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t position = 0;
    if (__builtin_add_overflow(base, distance, &position)) {
        Fail(kOp, f->Path, ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (position < 0) {
        Fail(kOp, f->Path, ERROR_NEGATIVE_SEEK, position);
        return INVALID_SET_FILE_POINTER;
    }
    // The 32-bit form cannot report a position beyond 32 bits.
    if (distanceHigh == nullptr && position > static_cast<int64_t>(UINT32_MAX)) {
        Fail(kOp, f->Path, ERROR_INVALID_PARAMETER, position);
        return INVALID_SET_FILE_POINTER;
    }
    if (::lseek(f->Fd, position, SEEK_SET) < 0) {
        Fail(kOp, f->Path, posix::Win32ErrorFromErrno(errno), position);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh != nullptr) *distanceHigh = static_cast<int32_t>(static_cast<uint64_t>(position) >> 32);
    t_lastError = ERROR_SUCCESS;
    return static_cast<uint32_t>(position);
}

bool PosixPlatform::FlushFileBuffers(HANDLE file) {
    std::optional<OpenFile> f = FileOf(file);
    if (!f) {
        // As Win32 does for a volume handle: the whole file system, which also commits its
        // journal, and with it the discards of blocks freed since.
        std::optional<OpenVolumeDevice> v = VolumeOf(file);
        if (!v || v->MountPoint.empty()) return Fail("FlushFileBuffers", "", ERROR_INVALID_HANDLE);
        const int folder = OpenFolder(AT_FDCWD, v->MountPoint);
        if (folder < 0) return FailErrno("FlushFileBuffers", v->Path, v->MountPoint, errno);
        const bool synced = ::syncfs(folder) == 0;
        const int error = errno;
        ::close(folder);
        if (synced && v->DiscardsAtOnce) WaitForDiscards(v->Fd);
        return synced || Fail("FlushFileBuffers", v->Path, posix::Win32ErrorFromErrno(error));
    }
    int result;
    do {
        result = ::fsync(f->Fd);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return Fail("FlushFileBuffers", f->Path, posix::Win32ErrorFromErrno(errno));
    return true;
}

bool PosixPlatform::GetFileStoredAsWritten(HANDLE file, bool& asWritten) {
    asWritten = true;
    std::optional<OpenFile> f = FileOf(file);
    if (!f) return Fail("GetFileStoredAsWritten", "", ERROR_INVALID_HANDLE);
    if (!OnBtrfs(f->Fd)) return true;
    int attributes = 0;
    if (::ioctl(f->Fd, FS_IOC_GETFLAGS, &attributes) == 0) {
        if ((attributes & FS_NOCOW_FL) != 0) return true;
        if ((attributes & FS_COMPR_FL) != 0) return (asWritten = false), true;
    }
    char value[64];
    const ssize_t length = ::fgetxattr(f->Fd, "btrfs.compression", value, sizeof value);
    if (length > 0) return (asWritten = false), true;
    // Otherwise the mount decides: compress or compress-force among its options.
    struct statx sx {};
    if (::statx(f->Fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) != 0 || (sx.stx_mask & STATX_MNT_ID) == 0) return true;
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    for (const posix::MountInfoEntry& mount : posix::ParseMountInfo(text.str()))
        if (mount.MountId == sx.stx_mnt_id && !posix::CompressionOption("btrfs", mount.SuperOptions).empty()) asWritten = false;
    return true;
}

bool PosixPlatform::CloseHandle(HANDLE handle) {
    int fd = -1;
    std::string path;
    {
        std::lock_guard lock(mutex_);
        if (auto it = files_.find(handle); it != files_.end()) {
            fd = it->second.Fd;
            path = it->second.Path;
            files_.erase(it);
        } else if (auto v = volumes_.find(handle); v != volumes_.end()) {
            fd = v->second.Fd;
            path = v->second.Path;
            if (v->second.DirectFd >= 0) ::close(v->second.DirectFd);
            volumes_.erase(v);
        }
    }
    if (fd < 0) return Fail("CloseHandle", "", ERROR_INVALID_HANDLE);
    // Linux frees the descriptor even when close reports an error, so it is never retried.
    if (::close(fd) != 0 && errno != EINTR) return Fail("CloseHandle", path, posix::Win32ErrorFromErrno(errno));
    return true;
}

bool PosixPlatform::DeleteFile(const std::string& fileName) {
    static const char* const kOp = "DeleteFile";
    std::optional<Location> where = Locate(fileName);
    if (!where) return Fail(kOp, fileName, t_lastError);
    const std::string native = where->Native();
    struct stat st {};
    if (::fstatat(where->DirFd, where->Path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return FailErrno(kOp, fileName, native, errno);
    if (S_ISDIR(st.st_mode) || IsReadOnlyFile(st)) return Fail(kOp, fileName, ERROR_ACCESS_DENIED);
    if (where->Drive != 0) {
        // In a drive's root only a file of our own kind goes: a regular file on the volume with
        // one name, the caller's or the administrator's. A link to, or a second name of, anybody
        // else's file is left alone.
        if (const uint32_t refusal = CheckRootEntry(st, where->Root); refusal != ERROR_SUCCESS)
            return Fail(kOp, fileName, refusal);
        if (st.st_nlink != 1 || (st.st_uid != ::geteuid() && st.st_uid != 0)) return Fail(kOp, fileName, ERROR_ACCESS_DENIED);
    }
    if (S_ISREG(st.st_mode)) {
        // A file someone holds unshared (a run's piece, say) is not deleted under them.
        const int fd = ::openat(where->DirFd, where->Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            const bool inUse = LockedByOther(fd);
            ::close(fd);
            if (inUse) return Fail(kOp, fileName, ERROR_SHARING_VIOLATION);
        }
    }
    if (::unlinkat(where->DirFd, where->Path.c_str(), 0) != 0) return FailErrno(kOp, fileName, native, errno);
    return true;
}

bool PosixPlatform::RenameFile(const std::string& from, const std::string& to, bool replaceExisting) {
    static const char* const kOp = "RenameFile";
    std::optional<Location> source = Locate(from);
    if (!source) return Fail(kOp, from, t_lastError);
    std::optional<Location> target = Locate(to);
    if (!target) return Fail(kOp, to, t_lastError);
    if (source->Drive != target->Drive) return Fail(kOp, to, ERROR_NOT_SAME_DEVICE);
    struct stat st {};
    if (::fstatat(source->DirFd, source->Path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return FailErrno(kOp, from, source->Native(), errno);
    if (!S_ISREG(st.st_mode)) return Fail(kOp, from, S_ISLNK(st.st_mode) ? ERROR_CANT_RESOLVE_FILENAME : ERROR_BAD_FILE_TYPE);
    if (source->Drive != 0) {
        if (const uint32_t refusal = CheckRootEntry(st, source->Root); refusal != ERROR_SUCCESS) return Fail(kOp, from, refusal);
    }
    // rename() replaces the entry itself, whatever it is, and follows nothing; a folder of the
    // new name is not replaced by a file. In a drive's root, what it replaces must be a file
    // that could be deleted there: our own kind, one name, the caller's or the administrator's.
    if (replaceExisting && target->Drive != 0) {
        struct stat old {};
        if (::fstatat(target->DirFd, target->Path.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
            if (const uint32_t refusal = CheckRootEntry(old, target->Root); refusal != ERROR_SUCCESS) return Fail(kOp, to, refusal);
            if (old.st_nlink != 1 || (old.st_uid != ::geteuid() && old.st_uid != 0)) return Fail(kOp, to, ERROR_ACCESS_DENIED);
        }
    }
    const unsigned int noReplace = replaceExisting ? 0 : RENAME_NOREPLACE;
    if (::renameat2(source->DirFd, source->Path.c_str(), target->DirFd, target->Path.c_str(), noReplace) != 0) {
        const int error = errno;
        if (error == EEXIST) return Fail(kOp, to, ERROR_ALREADY_EXISTS);
        return FailErrno(kOp, to, target->Native(), error);
    }
    if (target->Drive != 0 && target->Path.find('/') == std::string::npos) (void)::fsync(target->DirFd);
    return true;
}

int PosixPlatform::OpenInDriveRoot(const Location& where, int flags, mode_t mode) {
    // An entry that is there is first taken hold of without opening it (O_PATH opens no device
    // and waits on no FIFO), looked at, and only a regular file is opened, through that very
    // hold: whatever is swapped in under the name meanwhile is never opened.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int path = ::openat(where.DirFd, where.Path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (path < 0) {
            if (errno != ENOENT || (flags & O_CREAT) == 0) return -1;
            // Nothing there: made new, exclusively, so nothing else can be what is opened.
            int fd;
            do {
                fd = ::openat(where.DirFd, where.Path.c_str(), flags | O_EXCL, mode);
            } while (fd < 0 && errno == EINTR);
            if (fd >= 0 || errno != EEXIST || (flags & O_EXCL) != 0) return fd;
            continue;  // made by someone else meanwhile: look at what it is
        }
        struct stat st {};
        if (::fstat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
            const bool link = S_ISLNK(st.st_mode);
            ::close(path);
            errno = link ? ELOOP : ENXIO;
            return -1;
        }
        if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
            ::close(path);
            errno = EEXIST;
            return -1;
        }
        const std::string self = "/proc/self/fd/" + std::to_string(path);
        int fd;
        do {
            fd = ::open(self.c_str(), flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW), mode);
        } while (fd < 0 && errno == EINTR);
        const int error = errno;
        ::close(path);
        errno = error;
        return fd;
    }
    errno = EAGAIN;
    return -1;
}

uint32_t PosixPlatform::CheckRootEntry(const struct stat& st, const VolumeIdentity& root) {
    if (S_ISLNK(st.st_mode)) return ERROR_CANT_RESOLVE_FILENAME;
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (!S_ISREG(st.st_mode)) return ERROR_BAD_FILE_TYPE;
    if (root.Device != 0 && st.st_dev != root.Device) return ERROR_NOT_SAME_DEVICE;
    return ERROR_SUCCESS;
}

HANDLE PosixPlatform::FindFirstFile(const std::string& pattern, FindData& data) {
    static const char* const kOp = "FindFirstFile";
    std::optional<Location> where = Locate(pattern);
    if (!where) {
        Fail(kOp, pattern, t_lastError);
        return INVALID_HANDLE_VALUE;
    }
    const std::string& path = where->Path;
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string mask = slash == std::string::npos ? path : path.substr(slash + 1);

    const int folderFd = OpenFolder(where->DirFd, folder);
    DIR* dir = folderFd >= 0 ? ::fdopendir(folderFd) : nullptr;
    if (dir == nullptr) {
        if (folderFd >= 0) ::close(folderFd);
        const int error = errno;
        Fail(kOp, pattern, error == ENOENT ? ERROR_PATH_NOT_FOUND : posix::Win32ErrorFromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    OpenFind find;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || mask.empty() || !MaskMatches(mask, name)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        const bool link = S_ISLNK(st.st_mode);
        // A link is reported as Windows reports one: with what it points at, and marked as a link.
        if (link && ::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0) st.st_mode = S_IFREG | 0777;
        FindData found;
        found.FileAttributes = AttributesOf(name, st);
        if (link) found.FileAttributes = (found.FileAttributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_REPARSE_POINT;
        found.FileSize = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        found.FileName = std::move(name);
        find.Entries.push_back(std::move(found));
    }
    ::closedir(dir);
    if (find.Entries.empty()) {
        Fail(kOp, pattern, ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Directory order differs between file systems; callers and users see names in order.
    std::sort(find.Entries.begin(), find.Entries.end(),
              [](const FindData& a, const FindData& b) { return a.FileName < b.FileName; });
    data = find.Entries.front();
    find.Next = 1;
    std::lock_guard lock(mutex_);
    HANDLE handle = NewHandle();
    finds_[handle] = std::move(find);
    t_lastError = ERROR_SUCCESS;
    return handle;
}

bool PosixPlatform::FindNextFile(HANDLE find, FindData& data) {
    std::lock_guard lock(mutex_);
    auto it = finds_.find(find);
    if (it == finds_.end()) return Fail("FindNextFile", "", ERROR_INVALID_HANDLE);
    if (it->second.Next >= it->second.Entries.size()) return Fail("FindNextFile", "", ERROR_NO_MORE_FILES);
    data = it->second.Entries[it->second.Next++];
    return true;
}

bool PosixPlatform::FindClose(HANDLE find) {
    std::lock_guard lock(mutex_);
    if (finds_.erase(find) == 0) return Fail("FindClose", "", ERROR_INVALID_HANDLE);
    return true;
}


int PosixPlatform::OpenNameless(const Location& where, int flags, mode_t mode) {
    // O_TMPFILE makes the file in its folder without a name; where the file system cannot, the
    // name is made and removed at once. Either way the kernel frees the blocks when the last
    // descriptor goes, after a kill -9 too, and the journal's orphan list after a power cut.
    const size_t slash = where.Path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : where.Path.substr(0, slash);
    const int tmpFlags = (flags & ~(O_CREAT | O_EXCL | O_TRUNC | O_ACCMODE)) | O_TMPFILE | O_RDWR;
    int fd;
    do {
        fd = ::openat(where.DirFd, folder.c_str(), tmpFlags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    do {
        fd = ::openat(where.DirFd, where.Path.c_str(), flags | O_CREAT | O_EXCL, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 && ::unlinkat(where.DirFd, where.Path.c_str(), 0) != 0) {
        const int error = errno;
        ::close(fd);
        (void)::unlinkat(where.DirFd, where.Path.c_str(), 0);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace platform
