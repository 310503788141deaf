#include "platform/posix/PosixHelpers.h"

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

namespace platform::posix {

namespace fs = std::filesystem;

thread_local uint32_t t_lastError = ERROR_SUCCESS;
thread_local FailureContext t_failure;

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// "E:", "E:\...", "e:/..." (and the drive-relative "E:name", taken from the root).
bool SplitDrivePath(const std::string& path, char& letter, std::string& rest) {
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return false;
    letter = Upper(path[0]);
    rest = path.substr(2);
    return true;
}

// Win32 masks: '*' any run, '?' one character, letters compared without regard to case.
bool MaskMatches(const std::string& mask, const std::string& name) {
    if (mask == "*" || mask == "*.*") return true;
    size_t m = 0, n = 0, starM = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || Lower(mask[m]) == Lower(name[n]))) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

// A file without its owner's write permission stands for a file with the read-only attribute:
// it cannot be deleted or opened for writing, not even by root.
bool IsReadOnlyFile(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0; }

// statvfs (and stat) of a path relative to a folder, through one descriptor of the path itself.
bool StatVolume(int dirFd, const std::string& path, struct statvfs& sv, struct stat* st) {
    const int fd = ::openat(dirFd, path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fstatvfs(fd, &sv) == 0 && (st == nullptr || ::fstat(fd, st) == 0);
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

uint32_t AttributesOf(const std::string& name, const struct stat& st) {
    uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!S_ISREG(st.st_mode)) attributes |= FILE_ATTRIBUTE_DEVICE;
    if (!name.empty() && name[0] == '.') attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (IsReadOnlyFile(st)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// A file system that cannot do O_DIRECT for this transfer (alignment, or no support at all)
// gets buffered I/O for the rest of the file's life; O_DSYNC stays.
bool DropDirectIo(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_DIRECT) == 0) return false;
    return ::fcntl(fd, F_SETFL, flags & ~O_DIRECT) == 0;
}

std::string CanonicalPath(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return path;
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    std::string text = ec ? absolute.lexically_normal().string() : canonical.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool PathWithin(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The volume, mount and folder a path (or, with an empty path, an open folder) stands for.
bool IdentityAt(int dirFd, const std::string& path, VolumeIdentity& identity) {
    struct statx sx {};
    const int flags = path.empty() ? AT_EMPTY_PATH : 0;
    if (::statx(dirFd, path.c_str(), flags, STATX_INO | STATX_MNT_ID, &sx) != 0) return false;
    identity.Device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    identity.MountId = (sx.stx_mask & STATX_MNT_ID) != 0 ? sx.stx_mnt_id : 0;
    identity.RootId = sx.stx_ino;
    return true;
}

// Whether another open file description holds a lock on the whole file: a handle opened with no
// sharing (share mode 0) keeps one for its life.
bool LockedByOther(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}


int OpenFolder(int dirFd, const std::string& path) {
    int fd;
    do {
        fd = ::openat(dirFd, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}


bool OnBtrfs(int fd) {
    struct statfs sf {};
    return ::fstatfs(fd, &sf) == 0 && static_cast<long>(sf.f_type) == kBtrfsMagic;
}

// Sectors a block device has discarded so far (its stat's 14th field); -1 when unknown.
int64_t DiscardedSectors(dev_t device) {
    std::ifstream in("/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) + "/stat");
    int64_t field = -1;
    for (int i = 0; i < 14 && (in >> field); ++i) {
    }
    return in ? field : -1;
}

// A file system that discards freed blocks at once does so in the background once its journal
// has committed (ext4 since Linux 6.2): wait until the device's discard count stands still.
void WaitForDiscards(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) return;
    int64_t before = DiscardedSectors(st.st_rdev);
    if (before < 0) return;
    for (int quiet = 0, round = 0; quiet < 4 && round < 60; ++round) {
        ::usleep(250 * 1000);
        const int64_t now = DiscardedSectors(st.st_rdev);
        quiet = now == before ? quiet + 1 : 0;
        before = now;
    }
}

void AskForNoCopyOnWrite(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 || !OnBtrfs(fd)) return;
    int attributes = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &attributes) != 0 || (attributes & FS_NOCOW_FL) != 0) return;
    // A file inherits compression from a folder marked for it (chattr +c), and btrfs refuses
    // no-copy-on-write beside it: the file is told not to compress first.
    attributes = (attributes & ~FS_COMPR_FL) | FS_NOCOMP_FL | FS_NOCOW_FL;
    if (::ioctl(fd, FS_IOC_SETFLAGS, &attributes) == 0) return;
    attributes &= ~FS_NOCOW_FL;
    (void)::ioctl(fd, FS_IOC_SETFLAGS, &attributes);  // a refusal shows in GetFileStoredAsWritten
}

std::string RegistryName(const std::string& text) {
    std::string name;
    for (char c : text) name += Lower(c);
    while (!name.empty() && name.back() == '\\') name.pop_back();
    while (!name.empty() && name.front() == '\\') name.erase(name.begin());
    return name;
}


}  // namespace platform::posix
