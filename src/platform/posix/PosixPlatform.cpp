/*
 * Maps Win32-style drive paths onto Linux mounts through a drive table of letters, mount points,
 * devices and mount ids, and keeps handles, volumes, pinned roots and an in-process registry in
 * maps guarded by mutex_. Locate turns a path into a folder descriptor plus a relative path: a
 * pinned root's descriptor, or the mount root opened fresh and checked against the table's mount
 * id. Every failing call goes through Fail, which records the error and its context for the
 * calling thread. ProcessTag and ProcessAlive pair a pid with its start time so a reused pid is
 * not taken for the old process, and ShellOpen hands a path to xdg-open through a double fork.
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

namespace platform {

namespace fs = std::filesystem;

using namespace posix;


// One instance per process, built on the first call; C++ makes that first construction safe when
// several threads race to it.
IPlatform& SystemPlatform() {
    static PosixPlatform instance;
    return instance;
}

// Goes through the source constructor so that RefreshDriveTable can read the system's table again
// later.
PosixPlatform::PosixPlatform() : PosixPlatform(std::function<std::vector<DriveEntry>()>(posix::SystemDriveTable)) {}

// The source is called once to build the table, and only then moved into source_, so it is still
// valid when called.
PosixPlatform::PosixPlatform(std::function<std::vector<DriveEntry>()> source)
    : PosixPlatform(source()) {
    source_ = std::move(source);
}

// Letters are made upper case and the table sorted by letter, so 'e' and 'C' become C then E;
// duplicates are kept and EntryOf finds the first.
PosixPlatform::PosixPlatform(std::vector<DriveEntry> table) : table_(std::move(table)) {
    for (DriveEntry& d : table_) d.Letter = Upper(d.Letter);
    std::sort(table_.begin(), table_.end(), [](const DriveEntry& a, const DriveEntry& b) { return a.Letter < b.Letter; });
}

// Each descriptor in files_, volumes_ and pinned_ is closed; DirectFd and HoldFd are closed only
// when not negative.
PosixPlatform::~PosixPlatform() {
    for (auto& [handle, file] : files_) ::close(file.Fd);
    for (auto& [handle, volume] : volumes_) {
        ::close(volume.Fd);
        if (volume.DirectFd >= 0) ::close(volume.DirectFd);
    }
    for (auto& [letter, pin] : pinned_) {
        ::close(pin.Fd);
        if (pin.HoldFd >= 0) ::close(pin.HoldFd);
    }
}

// ---- helpers -----------------------------------------------------------------------------------

const DriveEntry* PosixPlatform::EntryOf(char letter) const {
    // A linear scan without regard to case; the first entry with the letter wins.
    letter = Upper(letter);
    for (const DriveEntry& d : table_)
        if (d.Letter == letter) return &d;
    return nullptr;
}

// A path without a drive letter comes back as it is; an unknown letter gives nullopt. With E
// mounted at "/media/usb/", "e:\docs\a.txt" becomes "docs/a.txt" after the slash changes and
// stripping, then "/media/usb/docs/a.txt"; "E:" alone gives "/media/usb", and a root of "/" gives
// "/docs/a.txt".
std::optional<std::string> PosixPlatform::NativePath(const std::string& path) const {
    char letter = 0;
    std::string rest;
    if (!SplitDrivePath(path, letter, rest)) return path;
    const DriveEntry* drive = EntryOf(letter);
    if (drive == nullptr) return std::nullopt;
    std::replace(rest.begin(), rest.end(), '\\', '/');
    size_t start = rest.find_first_not_of('/');
    rest = start == std::string::npos ? std::string() : rest.substr(start);
    std::string root = drive->MountPoint;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (rest.empty()) return root;
    return root == "/" ? "/" + rest : root + "/" + rest;
}

// Owned, when not negative, is a descriptor this Location closes when it ends; DirFd may be a
// descriptor it does not own, such as a pinned root's.
PosixPlatform::Location::Location(int dirFd, std::string path, char pinned, char drive, VolumeIdentity root, int owned)
    : DirFd(dirFd), Path(std::move(path)), Pinned(pinned), Drive(drive), Root(root), Owned(owned) {}

// Ownership moves with the object: other.Owned becomes -1, so exactly one of the two closes the
// descriptor, though both keep the same DirFd.
PosixPlatform::Location::Location(Location&& other) noexcept
    : DirFd(other.DirFd), Path(std::move(other.Path)), Pinned(other.Pinned), Drive(other.Drive), Root(other.Root),
      Owned(std::exchange(other.Owned, -1)) {}

// A path the kernel resolves through the open folder, for error mapping and messages: DirFd 7 and
// "docs/a.txt" give "/proc/self/fd/7/docs/a.txt".
std::string PosixPlatform::Location::Native() const {
    if (DirFd == AT_FDCWD) return Path;
    return "/proc/self/fd/" + std::to_string(DirFd) + "/" + Path;
}

PosixPlatform::Location::~Location() {
    if (Owned >= 0) ::close(Owned);
}

namespace {

// Whether a mount id is still in the system's mount table.
bool MountStillListed(uint64_t mountId) {
    // The whole mount table is read and parsed on each call.
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    for (const MountInfoEntry& mount : ParseMountInfo(text.str()))
        if (mount.MountId == mountId) return true;
    return false;
}

}  // namespace

// On success the caller owns the returned descriptor and error is ERROR_SUCCESS; on failure it
// returns -1 with error set.
int PosixPlatform::OpenDriveRoot(const DriveEntry& drive, uint32_t& error) const {
    const int fd = OpenFolder(AT_FDCWD, drive.MountPoint);
    if (fd < 0) {
        error = Win32ErrorFromErrno(errno, drive.MountPoint);
        return -1;
    }
    // A path lookup ends on whatever is mounted on top now: the drive is the table's mount and
    // nothing else. A mount that still exists under another is covered; one that is gone means
    // the volume is no longer mounted there.
    VolumeIdentity opened;
    // Checked only when the table knows a mount id; if statx fails the root is refused, but a
    // kernel that gives no mount id (0) lets the open stand.
    if (drive.MountId != 0 && (!IdentityAt(fd, "", opened) || (opened.MountId != 0 && opened.MountId != drive.MountId))) {
        ::close(fd);
        error = MountStillListed(drive.MountId) ? ERROR_MOUNT_POINT_NOT_RESOLVED : ERROR_DEV_NOT_EXIST;
        return -1;
    }
    error = ERROR_SUCCESS;
    return fd;
}

// A path without a drive letter stays relative to the current directory. For a drive path,
// backslashes become slashes and leading slashes go, so "E:" and "E:\" both give "." relative to
// the root.
std::optional<PosixPlatform::Location> PosixPlatform::Locate(const std::string& path) const {
    char letter = 0;
    std::string rest;
    if (!SplitDrivePath(path, letter, rest)) {
        if (path.empty()) {
            t_lastError = ERROR_PATH_NOT_FOUND;
            return std::nullopt;
        }
        return Location(AT_FDCWD, path, 0, 0, {});
    }
    std::replace(rest.begin(), rest.end(), '\\', '/');
    const size_t start = rest.find_first_not_of('/');
    std::string relative = start == std::string::npos ? "." : rest.substr(start);
    {
        // The lock covers only the pin lookup; a pinned root's descriptor is lent to the Location,
        // not owned by it.
        std::lock_guard lock(mutex_);
        if (auto pin = pinned_.find(letter); pin != pinned_.end())
            return Location(pin->second.Fd, std::move(relative), letter, letter, pin->second.Identity);
    }
    const DriveEntry* drive = EntryOf(letter);
    if (drive == nullptr) {
        t_lastError = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    uint32_t error = ERROR_SUCCESS;
    const int fd = OpenDriveRoot(*drive, error);
    if (fd < 0) {
        t_lastError = error;
        return std::nullopt;
    }
    VolumeIdentity root;
    (void)IdentityAt(fd, "", root);
    // The Location owns the freshly opened root and closes it when it ends.
    return Location(fd, std::move(relative), 0, letter, root, fd);
}

bool PosixPlatform::StillMounted(const PinnedRoot& pin) const {
    VolumeIdentity now;
    // The pin counts as mounted only while its mount point path still leads to the very same
    // identity it had when pinned.
    return IdentityAt(AT_FDCWD, pin.MountPoint, now) && now == pin.Identity;
}

HANDLE PosixPlatform::NewHandle() {
    // Handles are never 0 or INVALID_HANDLE_VALUE; numbers are not reused within a process.
    return nextHandle_++;
}

std::optional<PosixPlatform::OpenFile> PosixPlatform::FileOf(HANDLE handle) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(handle);
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

std::optional<PosixPlatform::OpenVolumeDevice> PosixPlatform::VolumeOf(HANDLE handle) {
    std::lock_guard lock(mutex_);
    auto it = volumes_.find(handle);
    if (it == volumes_.end()) return std::nullopt;
    return it->second;
}

// Always returns false so callers can write return Fail(...); the error becomes the thread's last
// error and the context its last failure.
bool PosixPlatform::Fail(const char* operation, const std::string& path, uint32_t error, int64_t offset, int64_t length) {
    t_lastError = error;
    t_failure = FailureContext{operation, path, offset, length, error};
    return false;
}

bool PosixPlatform::FailErrno(const char* operation, const std::string& path, const std::string& nativePath, int error) {
    return Fail(operation, path, posix::Win32ErrorFromErrno(error, nativePath));
}

// Bit 0 stands for A: drives C and E give 0b10100, 0x14.
uint32_t PosixPlatform::GetLogicalDrives() {
    uint32_t mask = 0;
    for (const DriveEntry& d : table_)
        if (d.Letter >= 'A' && d.Letter <= 'Z') mask |= 1u << (d.Letter - 'A');
    return mask;
}

std::vector<DriveEntry> PosixPlatform::GetDriveTable() { return table_; }

// A drive path gives its letter only if the table has it. Any other path gets the drive with the
// longest mount point that contains it: with C on "/" and E on "/media/usb", "/media/usb/a" gives
// E, while "/media/usbx" gives C, as PathWithin wants a slash after the prefix.
char PosixPlatform::DriveOfPath(const std::string& path) {
    char letter = 0;
    std::string rest;
    if (SplitDrivePath(path, letter, rest)) return EntryOf(letter) != nullptr ? letter : 0;
    const std::string canonical = CanonicalPath(path);
    char best = 0;
    size_t bestLength = 0;
    for (const DriveEntry& d : table_) {
        const std::string mount = CanonicalPath(d.MountPoint);
        if (PathWithin(canonical, mount) && (best == 0 || mount.size() > bestLength)) {
            best = d.Letter;
            bestLength = mount.size();
        }
    }
    return best;
}

void PosixPlatform::RefreshDriveTable() {
    if (!source_) return;
    // The source is called before the lock is taken.
    std::vector<DriveEntry> fresh = source_();
    std::lock_guard lock(mutex_);
    // A volume still mounted where it was keeps its letter, as Windows keeps a drive's letter;
    // only volumes that came since take letters, their own when free, else the first free one.
    auto sameVolume = [](const DriveEntry& a, const DriveEntry& b) {
        return a.MountPoint == b.MountPoint && a.Device == b.Device;
    };
    std::vector<DriveEntry> kept, added;
    uint32_t used = 0;
    for (DriveEntry& entry : fresh) {
        auto old = std::find_if(table_.begin(), table_.end(), [&](const DriveEntry& d) { return sameVolume(d, entry); });
        if (old == table_.end()) {
            added.push_back(std::move(entry));
            continue;
        }
        entry.Letter = old->Letter;
        used |= 1u << (entry.Letter - 'A');
        kept.push_back(std::move(entry));
    }
    // A new volume keeps its own letter if that is A to Z and free, else takes the first free one
    // from D; with C, D and E kept and a new one asking for E it gets F. With no letter free it is
    // left out.
    for (DriveEntry& entry : added) {
        char letter = Upper(entry.Letter);
        if (letter < 'A' || letter > 'Z' || (used & (1u << (letter - 'A'))) != 0) {
            letter = 0;
            for (char c = 'D'; c <= 'Z' && letter == 0; ++c)
                if ((used & (1u << (c - 'A'))) == 0) letter = c;
        }
        if (letter == 0) continue;
        entry.Letter = letter;
        used |= 1u << (letter - 'A');
        kept.push_back(std::move(entry));
    }
    std::sort(kept.begin(), kept.end(), [](const DriveEntry& a, const DriveEntry& b) { return a.Letter < b.Letter; });
    table_ = std::move(kept);
}

// Drive paths and paths that are not folders give 0; only a mount point equal to the canonical
// path counts, not a folder below one.
char PosixPlatform::DriveOfMountPoint(const std::string& path) {
    char letter = 0;
    std::string rest;
    if (SplitDrivePath(path, letter, rest)) return 0;
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return 0;
    const std::string canonical = CanonicalPath(path);
    // Two volumes mounted on one folder: the path names the one on top, which a lookup reaches.
    VolumeIdentity here;
    const bool known = IdentityAt(AT_FDCWD, canonical, here) && here.MountId != 0;
    char found = 0;
    for (const DriveEntry& d : table_) {
        if (CanonicalPath(d.MountPoint) != canonical) continue;
        // The entry whose mount id is the one on top wins; without ids to compare, the first match
        // wins, and otherwise the first match stands in.
        if (!known || d.MountId == 0 || d.MountId == here.MountId) return d.Letter;
        if (found == 0) found = d.Letter;
    }
    return found;
}

std::string PosixPlatform::GetCurrentDirectory() {
    std::string buffer(PATH_MAX, '\0');
    // The buffer doubles on each ERANGE until the path fits; any other error fails.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            Fail("GetCurrentDirectory", "", posix::Win32ErrorFromErrno(errno));
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
    // getcwd ends the path with a NUL: the string is cut there.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

bool PosixPlatform::SetCurrentDirectory(const std::string& path) {
    static const char* const kOp = "SetCurrentDirectory";
    std::optional<Location> where = Locate(path);
    if (!where) return Fail(kOp, path, t_lastError);
    // Opening relative to the Location makes a drive letter resolve against its pinned or checked
    // root, not against whatever is mounted on the path now.
    const int folder = OpenFolder(where->DirFd, where->Path);
    if (folder >= 0) {
        const bool entered = ::fchdir(folder) == 0;
        // errno is saved before close, which could change it.
        const int error = errno;
        ::close(folder);
        if (entered) return true;
        return FailErrno(kOp, path, {}, error);
    }
    const int error = errno;
    struct stat st {};
    // A target that exists but is not a folder gets ERROR_DIRECTORY rather than a path error.
    if (error == ENOTDIR && ::fstatat(where->DirFd, where->Path.c_str(), &st, 0) == 0 && !S_ISDIR(st.st_mode))
        return Fail(kOp, path, ERROR_DIRECTORY);
    return FailErrno(kOp, path, where->Native(), error);
}

uint32_t PosixPlatform::SetErrorMode(uint32_t mode) {
    // Linux shows no critical-error boxes; the mode is only kept for the callers' bracket.
    std::lock_guard lock(mutex_);
    // Returns the previous mode, as Win32 does.
    return std::exchange(errorMode_, mode);
}

// ---- last error ----------------------------------------------------------------------------------

uint32_t PosixPlatform::GetLastError() { return t_lastError; }

void PosixPlatform::SetLastError(uint32_t code) { t_lastError = code; }

FailureContext PosixPlatform::LastFailure() { return t_failure; }

// ---- registry ------------------------------------------------------------------------------------

bool PosixPlatform::RegCreateKey(RegRoot root, const std::string& key) {
    std::lock_guard lock(mutex_);
    // Creates an empty key if none exists; an existing key keeps its values.
    registry_[{root, RegistryName(key)}];
    t_lastError = ERROR_SUCCESS;
    return true;
}

// Key and value names are lowered and stripped of outer backslashes, so "Software\X\" and
// "software\x" are one key. A missing key or value sets ERROR_FILE_NOT_FOUND and gives nullopt.
std::optional<RegValue> PosixPlatform::RegQueryValue(RegRoot root, const std::string& key, const std::string& name) {
    std::lock_guard lock(mutex_);
    auto k = registry_.find({root, RegistryName(key)});
    if (k != registry_.end()) {
        auto v = k->second.find(RegistryName(name));
        if (v != k->second.end()) return v->second;
    }
    Fail("RegQueryValue", key + "\\" + name, ERROR_FILE_NOT_FOUND);
    return std::nullopt;
}

bool PosixPlatform::RegSetValue(RegRoot root, const std::string& key, const std::string& name, const RegValue& value) {
    std::lock_guard lock(mutex_);
    // As with Win32, a value goes into a key that was opened or created first.
    auto k = registry_.find({root, RegistryName(key)});
    if (k == registry_.end()) return Fail("RegSetValue", key + "\\" + name, ERROR_FILE_NOT_FOUND);
    // An existing value of that name is replaced.
    k->second[RegistryName(name)] = value;
    return true;
}

bool PosixPlatform::RegDeleteValue(RegRoot root, const std::string& key, const std::string& name) {
    std::lock_guard lock(mutex_);
    auto k = registry_.find({root, RegistryName(key)});
    // Fails both when the key is missing and when the value is not there.
    if (k == registry_.end() || k->second.erase(RegistryName(name)) == 0)
        return Fail("RegDeleteValue", key + "\\" + name, ERROR_FILE_NOT_FOUND);
    return true;
}

bool PosixPlatform::RegFlushKey(RegRoot root, const std::string& key) {
    // The registry here lives and ends with the process: nothing to keep.
    std::lock_guard lock(mutex_);
    if (registry_.count({root, RegistryName(key)}) == 0) return Fail("RegFlushKey", key, ERROR_FILE_NOT_FOUND);
    t_lastError = ERROR_SUCCESS;
    return true;
}

// ---- processes and shared settings ---------------------------------------------------------------

namespace {

// The start time (field 22 of /proc/PID/stat, in clock ticks since boot); empty when the process
// is gone or has ended (a zombie).
std::string StartTimeOf(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(in, line)) return {};
    // The command name in parentheses may hold spaces: fields count from its closing one.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(line.substr(close + 1));
    std::string state, field;
    // The state is field 3, the first after the closing parenthesis: in "1234 (my prog) S 1 ...",
    // "S". The loop then counts from field 4.
    fields >> state;
    if (state == "Z" || state == "X") return {};
    for (int i = 4; i <= 22 && fields >> field; ++i) {
        if (i == 22) return field;
    }
    return {};
}

// One mutex for every setting name.
std::mutex g_sharedSettings;

}  // namespace

std::string PosixPlatform::ProcessTag() {
    const std::string pid = std::to_string(::getpid());
    // "pid:start", such as "4321:98765"; if the start time cannot be read the tag ends with the
    // colon.
    return pid + ":" + StartTimeOf(pid);
}

bool PosixPlatform::ProcessAlive(const std::string& tag) {
    const size_t colon = tag.find(':');
    // The tag must be digits up to the first colon, with at least one digit.
    if (colon == std::string::npos || colon == 0 || tag.find_first_not_of("0123456789") != colon) return false;
    const std::string started = StartTimeOf(tag.substr(0, colon));
    // A process counts as alive only with the same pid and start time, so a pid reused by a newer
    // process, a zombie or an empty start time all count as gone.
    return !started.empty() && started == tag.substr(colon + 1);
}

bool PosixPlatform::LockSharedSetting(const std::string& /*name*/) {
    // The registry is this process's own, so the process is all that shares it.
    g_sharedSettings.lock();
    t_lastError = ERROR_SUCCESS;
    return true;
}

void PosixPlatform::UnlockSharedSetting(const std::string& /*name*/) { g_sharedSettings.unlock(); }

// ---- shell -----------------------------------------------------------------------------------------

bool PosixPlatform::ShellOpen(const std::string& target) {
    // An unknown drive letter leaves the target unchanged.
    const std::string resolved = NativePath(target).value_or(target);
    // Everything the children need is made before fork: after it only async-signal-safe calls.
    const char* argv[] = {"xdg-open", resolved.c_str(), nullptr};
    pid_t child = ::fork();
    if (child < 0) return Fail("ShellOpen", target, posix::Win32ErrorFromErrno(errno));
    if (child == 0) {
        // The grandchild is adopted by init, so nobody has to wait for it.
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execvp(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    // The wait is retried when a signal breaks it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Any failure of the child, such as a failed second fork, is reported as
    // ERROR_NOT_ENOUGH_MEMORY.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Fail("ShellOpen", target, ERROR_NOT_ENOUGH_MEMORY);
    return true;
}

}  // namespace platform
