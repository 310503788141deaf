#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win9xVolumes.h"

#include <windows.h>
#include <shellapi.h>
#include <winioctl.h>
#include <sddl.h>

// The interface's calls carry the Win32 names; here the system's ANSI forms are called by name.
#undef CreateFile
#undef DeleteFile
#undef FindFirstFile
#undef FindNextFile
#undef GetDiskFreeSpace
#undef GetDiskFreeSpaceEx
#undef GetDriveType
#undef GetVolumeInformation
#undef GetCurrentDirectory
#undef SetCurrentDirectory
#undef RegCreateKey
#undef RegQueryValue
#undef RegSetValue
#undef RegDeleteValue

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

namespace {

thread_local FailureContext t_failure;

::HANDLE Native(HANDLE handle) { return reinterpret_cast<::HANDLE>(handle); }
HANDLE Ours(::HANDLE handle) { return reinterpret_cast<HANDLE>(handle); }
// The system's INVALID_HANDLE_VALUE names its HANDLE type, which is ours inside this namespace.
bool Invalid(::HANDLE handle) { return Ours(handle) == INVALID_HANDLE_VALUE; }

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// The letter of "E:", "E:\..." and "e:/..."; 0 for any other path.
char LetterOf(const std::string& path) {
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return 0;
    return Upper(path[0]);
}

// "E:\" for any form of a drive root ("E", "E:", "E:\"); other roots as they are.
std::string RootOf(const std::string& root) {
    if (root.size() == 1 && std::isalpha(static_cast<unsigned char>(root[0]))) return root + ":\\";
    if (root.size() == 2 && LetterOf(root) != 0) return root + "\\";
    return root;
}

// The drive's volume device for a letter: "\\.\E:".
std::string DeviceOf(char letter) { return std::string("\\\\.\\") + letter + ":"; }

const char* TypeNameOf(uint32_t type) {
    switch (type) {
    case DRIVE_REMOVABLE: return "Removable Disk";
    case DRIVE_REMOTE: return "Network Drive";
    case DRIVE_CDROM: return "CD Drive";
    case DRIVE_RAMDISK: return "RAM Disk";
    default: return "Local Disk";
    }
}

HKEY KeyOf(RegRoot root) { return root == RegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// The access to ask for a key: under 64-bit Windows this 32-bit program would find the machine's
// Software keys in their 32-bit copy (WOW6432Node), where 64-bit programs and the administrator's
// tools do not look; it asks for the machine's own.
REGSAM Access(RegRoot root, REGSAM access) {
    static const bool wow64 = [] {
        BOOL is = FALSE;
        using IsWow64 = BOOL(WINAPI*)(::HANDLE, PBOOL);
        // Looked up, not linked: older systems do not have it.
        const auto query = reinterpret_cast<IsWow64>(
            reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "IsWow64Process")));
        return query != nullptr && query(::GetCurrentProcess(), &is) && is;
    }();
    return root == RegRoot::LocalMachine && wow64 ? access | KEY_WOW64_64KEY : access;
}

// Root folders and other folders open only with backup semantics; no access is needed to ask
// for their identity.
::HANDLE OpenFolder(const std::string& folder) {
    return ::CreateFileA(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IdentityOf(::HANDLE folder, VolumeIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(folder, &info)) return false;
    identity.Device = info.dwVolumeSerialNumber;
    identity.MountId = 0;  // a drive letter has no mount of its own to tell apart
    identity.RootId = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// Reads one byte count at a position of a device or file opened for synchronous I/O.
bool ReadAt(::HANDLE handle, uint64_t position, void* buffer, DWORD count, DWORD& done) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    done = 0;
    if (::ReadFile(handle, buffer, count, &done, &at)) return true;
    // Past the end of a device or file: nothing read, which is not a failure.
    if (::GetLastError() == ERROR_HANDLE_EOF) {
        done = 0;
        return true;
    }
    return false;
}

// A named object in the namespace of every session (Global\), which only administrators and
// the system may open: no other user can create it first to block a run, nor open it. Another
// session's run, a scheduled task in session 0 among them, sees it too. Null with the error in
// GetLastError; `existed` says whether it was there already.
::HANDLE CreateAdministratorsMutex(const std::string& name, bool& existed) {
    existed = false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Protected DACL: full access for the built-in administrators and the system, nobody else.
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;GA;;;BA)(A;;GA;;;SY)", SDDL_REVISION_1,
                                                                 &descriptor, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    ::HANDLE mutex = ::CreateMutexA(&attributes, FALSE, ("Global\\" + name).c_str());
    const DWORD error = ::GetLastError();
    ::LocalFree(descriptor);
    existed = mutex != nullptr && error == ERROR_ALREADY_EXISTS;
    ::SetLastError(error);
    return mutex;
}

// The part of a volume's GUID path that names it ("{...}"), empty when the system gives none. A
// letter made with subst (or DefineDosDevice) for a folder is no mount point of its own: it
// stands for the volume of the letter it leads to, so that both name one hold.
std::string VolumeGuidOf(char letter, int depth = 0) {
    char target[MAX_PATH + 8] = {};
    const std::string device = std::string(1, letter) + ":";
    if (depth < 4 && ::QueryDosDeviceA(device.c_str(), target, sizeof target) != 0 &&
        std::strncmp(target, "\\??\\", 4) == 0 && target[5] == ':' && std::isalpha(static_cast<unsigned char>(target[4])) &&
        std::toupper(static_cast<unsigned char>(target[4])) != letter)
        return VolumeGuidOf(static_cast<char>(std::toupper(static_cast<unsigned char>(target[4]))), depth + 1);
    char name[64] = {};
    const std::string root = std::string(1, letter) + ":\\";
    if (!::GetVolumeNameForVolumeMountPointA(root.c_str(), name, sizeof name)) return {};
    const std::string path = name;
    const size_t open = path.find('{');
    const size_t close = path.find('}', open);
    if (open == std::string::npos || close == std::string::npos) return {};
    return path.substr(open, close - open + 1);
}

}  // namespace

IPlatform& SystemPlatform() {
    static Win32Platform instance;
    return instance;
}

Win32Platform::Win32Platform() = default;

Win32Platform::Win32Platform(std::string letters) {
    for (char& c : letters) c = Upper(c);
    letters_ = std::move(letters);
}

Win32Platform::~Win32Platform() {
    for (auto& [letter, pin] : pinned_) {
        ::CloseHandle(Native(pin.Folder));
        ::CloseHandle(Native(pin.Claim));
    }
}

// ---- bookkeeping ---------------------------------------------------------------------------------

bool Win32Platform::Shows(char letter) const {
    return letter != 0 && (!letters_ || letters_->find(Upper(letter)) != std::string::npos);
}

bool Win32Platform::Reachable(const char* operation, const std::string& path) {
    // A drive path on a drive this backend does not show, or a UNC or native path while only
    // some drives are shown, is not there.
    const char letter = LetterOf(path);
    if (letter != 0 ? Shows(letter) : !letters_) return true;
    const bool device = letter == 0 && path.rfind("\\\\.\\", 0) == 0;
    if (device && Shows(LetterOf(path.substr(4)))) return true;
    // As the system answers for a drive that is not there: a device name is a file not found.
    return Fail(operation, path, device ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
}

std::string Win32Platform::PathOf(HANDLE handle) const {
    std::lock_guard lock(mutex_);
    auto found = paths_.find(handle);
    return found == paths_.end() ? std::string() : found->second;
}

void Win32Platform::Remember(HANDLE handle, const std::string& path) {
    std::lock_guard lock(mutex_);
    paths_[handle] = path;
}

void Win32Platform::Forget(HANDLE handle) {
    std::lock_guard lock(mutex_);
    paths_.erase(handle);
    volumes_.erase(handle);
    win9xVolumes_.erase(handle);
}

std::optional<int> Win32Platform::Win9xDrive(HANDLE volume) const {
    std::lock_guard lock(mutex_);
    const auto found = win9xVolumes_.find(volume);
    if (found == win9xVolumes_.end()) return std::nullopt;
    return found->second;
}

bool Win32Platform::Fail(const char* operation, const std::string& path, uint32_t error, int64_t offset, int64_t length) {
    t_failure = FailureContext{operation, path, offset, length, error};
    ::SetLastError(error);
    return false;
}

bool Win32Platform::FailLast(const char* operation, const std::string& path, int64_t offset, int64_t length) {
    const DWORD error = ::GetLastError();
    return Fail(operation, path, error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error, offset, length);
}

bool Win32Platform::Succeed() {
    ::SetLastError(ERROR_SUCCESS);
    return true;
}

// ---- files ---------------------------------------------------------------------------------------

HANDLE Win32Platform::CreateFile(const std::string& fileName, uint32_t desiredAccess, uint32_t shareMode,
                                 uint32_t creationDisposition, uint32_t flagsAndAttributes) {
    static const char* const kOp = "CreateFile";
    if (!Reachable(kOp, fileName)) return INVALID_HANDLE_VALUE;
    if ((flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0 && creationDisposition != CREATE_NEW) {
        Fail(kOp, fileName, ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // A file made on a pinned drive must land on the volume that was pinned.
    if (const char letter = LetterOf(fileName); letter != 0 && creationDisposition != OPEN_EXISTING) {
        bool pinned;
        {
            std::lock_guard lock(mutex_);
            pinned = pinned_.count(letter) != 0;
        }
        if (pinned && !DriveRootMounted(letter)) {
            Fail(kOp, fileName, ERROR_DEV_NOT_EXIST);
            return INVALID_HANDLE_VALUE;
        }
    }
    ::HANDLE file = ::CreateFileA(fileName.c_str(), desiredAccess, shareMode, nullptr, creationDisposition,
                                  flagsAndAttributes, nullptr);
    if (Invalid(file) && (flagsAndAttributes & FILE_FLAG_NO_BUFFERING) != 0 &&
        ::GetLastError() == ERROR_INVALID_PARAMETER) {
        // A file system that cannot do unbuffered I/O: buffered I/O instead.
        file = ::CreateFileA(fileName.c_str(), desiredAccess, shareMode, nullptr, creationDisposition,
                             flagsAndAttributes & ~FILE_FLAG_NO_BUFFERING, nullptr);
    }
    if (Invalid(file)) {
        FailLast(kOp, fileName);
        return INVALID_HANDLE_VALUE;
    }
    // CREATE_ALWAYS and OPEN_ALWAYS tell by the last error that the file was there already.
    const DWORD opened = ::GetLastError();
    if (creationDisposition == CREATE_NEW && (desiredAccess & GENERIC_WRITE) != 0) {
        // A new file in a compressed folder is compressed too: while it is still empty it is
        // told not to be, so what is written lands on the volume as it is.
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_COMPRESSED) != 0) {
            USHORT none = COMPRESSION_FORMAT_NONE;
            DWORD returned = 0;
            ::DeviceIoControl(file, FSCTL_SET_COMPRESSION, &none, sizeof none, nullptr, 0, &returned, nullptr);
        }
    }
    Remember(Ours(file), fileName);
    ::SetLastError(opened == ERROR_ALREADY_EXISTS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return Ours(file);
}

namespace {
// Where a call that moved the file pointer by done bytes started; -1 when the pointer cannot be told.
int64_t StartOf(::HANDLE file, uint32_t done) {
    const DWORD error = ::GetLastError();
    LARGE_INTEGER now{};
    const LARGE_INTEGER none{};
    const bool known = ::SetFilePointerEx(file, none, &now, FILE_CURRENT);
    ::SetLastError(error);
    return known ? now.QuadPart - done : -1;
}
}  // namespace

bool Win32Platform::ReadFile(HANDLE file, void* buffer, uint32_t count, uint32_t& bytesRead) {
    DWORD done = 0;
    const bool ok = ::ReadFile(Native(file), buffer, count, &done, nullptr);
    bytesRead = done;
    if (ok) return Succeed();
    if (::GetLastError() == ERROR_HANDLE_EOF) {
        bytesRead = 0;
        return Succeed();
    }
    return FailLast("ReadFile", PathOf(file), StartOf(Native(file), done), count);
}

bool Win32Platform::WriteFile(HANDLE file, const void* buffer, uint32_t count, uint32_t& bytesWritten) {
    bytesWritten = 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (bytesWritten < count) {
        DWORD done = 0;
        if (!::WriteFile(Native(file), bytes + bytesWritten, count - bytesWritten, &done, nullptr)) {
            bytesWritten += done;
            return FailLast("WriteFile", PathOf(file), StartOf(Native(file), bytesWritten), count);
        }
        if (done == 0)
            return Fail("WriteFile", PathOf(file), ERROR_WRITE_FAULT, StartOf(Native(file), bytesWritten), count);
        bytesWritten += done;
    }
    return Succeed();
}

uint32_t Win32Platform::SetFilePointer(HANDLE file, int32_t distanceLow, int32_t* distanceHigh, uint32_t moveMethod) {
    static const char* const kOp = "SetFilePointer";
    // The 64-bit distance is high:low; the 32-bit form's distance is the signed low half alone.
    LARGE_INTEGER distance{}, now{}, before{};
    distance.QuadPart = distanceHigh != nullptr
                            ? static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                    static_cast<uint32_t>(distanceLow))
                            : distanceLow;
    const LARGE_INTEGER here{};
    if (distanceHigh == nullptr && !::SetFilePointerEx(Native(file), here, &before, FILE_CURRENT)) {
        FailLast(kOp, PathOf(file));
        return INVALID_SET_FILE_POINTER;
    }
    if (!::SetFilePointerEx(Native(file), distance, &now, moveMethod)) {
        FailLast(kOp, PathOf(file));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh == nullptr && static_cast<uint64_t>(now.QuadPart) > 0xFFFFFFFFu) {
        // The 32-bit form cannot tell such a position: Windows fails the call and the pointer
        // stays (Wine moves it and tells the low half).
        ::SetFilePointerEx(Native(file), before, nullptr, FILE_BEGIN);
        Fail(kOp, PathOf(file), ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh != nullptr) *distanceHigh = static_cast<int32_t>(now.QuadPart >> 32);
    Succeed();
    return static_cast<uint32_t>(now.QuadPart);
}

bool Win32Platform::FlushFileBuffers(HANDLE file) {
    bool volume = false;
    {
        std::lock_guard lock(mutex_);
        volume = volumes_.count(file) != 0;
    }
    if (volume) {
        // Windows flushes a volume only through a handle with write access (an administrator's),
        // and the volume's own handle reads alone: one with write access is opened for the flush.
        const std::string device = PathOf(file);
        ::HANDLE writable = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        if (Invalid(writable)) return FailLast("FlushFileBuffers", device);
        const bool flushed = ::FlushFileBuffers(writable) != 0;
        const DWORD error = ::GetLastError();
        ::CloseHandle(writable);
        if (!flushed) return Fail("FlushFileBuffers", device, error);
        return Succeed();
    }
    if (!::FlushFileBuffers(Native(file))) return FailLast("FlushFileBuffers", PathOf(file));
    return Succeed();
}

bool Win32Platform::GetFileStoredAsWritten(HANDLE file, bool& asWritten) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(Native(file), &info)) return FailLast("GetFileStoredAsWritten", PathOf(file));
    // Compressed and sparse files keep fewer blocks than were written.
    asWritten = (info.dwFileAttributes & (FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_SPARSE_FILE)) == 0;
    return Succeed();
}

bool Win32Platform::CloseHandle(HANDLE handle) {
    const std::string path = PathOf(handle);
    Forget(handle);
    if (!::CloseHandle(Native(handle))) return FailLast("CloseHandle", path);
    return Succeed();
}

bool Win32Platform::DeleteFile(const std::string& fileName) {
    if (!Reachable("DeleteFile", fileName)) return false;
    if (!::DeleteFileA(fileName.c_str())) return FailLast("DeleteFile", fileName);
    return Succeed();
}

bool Win32Platform::RenameFile(const std::string& from, const std::string& to, bool replaceExisting) {
    if (!Reachable("RenameFile", from) || !Reachable("RenameFile", to)) return false;
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!::MoveFileExA(from.c_str(), to.c_str(), flags)) return FailLast("RenameFile", to);
    return Succeed();
}

namespace {
void FromFindData(const WIN32_FIND_DATAA& found, FindData& data) {
    data.FileAttributes = found.dwFileAttributes;
    data.FileSize = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    data.FileName = found.cFileName;
}
bool IsDotEntry(const char* name) { return std::string(name) == "." || std::string(name) == ".."; }
}  // namespace

HANDLE Win32Platform::FindFirstFile(const std::string& pattern, FindData& data) {
    if (!Reachable("FindFirstFile", pattern)) return INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA found{};
    ::HANDLE find = ::FindFirstFileA(pattern.c_str(), &found);
    if (Invalid(find)) {
        FailLast("FindFirstFile", pattern);
        return INVALID_HANDLE_VALUE;
    }
    while (IsDotEntry(found.cFileName)) {
        if (!::FindNextFileA(find, &found)) {
            const DWORD error = ::GetLastError();
            ::FindClose(find);
            Fail("FindFirstFile", pattern, error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error);
            return INVALID_HANDLE_VALUE;
        }
    }
    FromFindData(found, data);
    Succeed();
    return Ours(find);
}

bool Win32Platform::FindNextFile(HANDLE find, FindData& data) {
    WIN32_FIND_DATAA found{};
    do {
        if (!::FindNextFileA(Native(find), &found)) return FailLast("FindNextFile", {});
    } while (IsDotEntry(found.cFileName));
    FromFindData(found, data);
    return Succeed();
}

bool Win32Platform::FindClose(HANDLE find) {
    if (!::FindClose(Native(find))) return FailLast("FindClose", {});
    return Succeed();
}

// ---- volumes and drives ----------------------------------------------------------------------------

bool Win32Platform::GetDiskFreeSpace(const std::string& root, uint32_t& sectorsPerCluster, uint32_t& bytesPerSector,
                                     uint32_t& numberOfFreeClusters, uint32_t& totalNumberOfClusters) {
    const std::string path = RootOf(root);
    if (!Reachable("GetDiskFreeSpace", path)) return false;
    DWORD spc = 0, bps = 0, free = 0, total = 0;
    if (!::GetDiskFreeSpaceA(path.c_str(), &spc, &bps, &free, &total)) return FailLast("GetDiskFreeSpace", path);
    sectorsPerCluster = spc;
    bytesPerSector = bps;
    numberOfFreeClusters = free;
    totalNumberOfClusters = total;
    return Succeed();
}

bool Win32Platform::GetDiskFreeSpaceEx(const std::string& root, uint64_t& freeBytesAvailableToCaller,
                                       uint64_t& totalNumberOfBytes, uint64_t& totalNumberOfFreeBytes) {
    const std::string path = RootOf(root);
    if (!Reachable("GetDiskFreeSpaceEx", path)) return false;
    ULARGE_INTEGER available{}, total{}, free{};
    if (!::GetDiskFreeSpaceExA(path.c_str(), &available, &total, &free)) {
        // A folder that is not there is a path not found, as Windows says (Wine: a file).
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return Fail("GetDiskFreeSpaceEx", path, ERROR_PATH_NOT_FOUND);
        return FailLast("GetDiskFreeSpaceEx", path);
    }
    freeBytesAvailableToCaller = available.QuadPart;
    totalNumberOfBytes = total.QuadPart;
    totalNumberOfFreeBytes = free.QuadPart;
    return Succeed();
}

uint32_t Win32Platform::GetDriveType(const std::string& root) {
    const std::string path = RootOf(root);
    const char letter = LetterOf(path);
    if (letter != 0 && !Shows(letter)) return DRIVE_NO_ROOT_DIR;
    return ::GetDriveTypeA(path.c_str());
}

bool Win32Platform::GetVolumeInformation(const std::string& root, VolumeInformation& info) {
    const std::string path = RootOf(root);
    if (!Reachable("GetVolumeInformation", path)) return false;
    char name[MAX_PATH + 1] = {};
    char fileSystem[MAX_PATH + 1] = {};
    DWORD serial = 0, maxComponent = 0, flags = 0;
    if (!::GetVolumeInformationA(path.c_str(), name, sizeof name, &serial, &maxComponent, &flags, fileSystem,
                                 sizeof fileSystem))
        return FailLast("GetVolumeInformation", path);
    info.VolumeName = name;
    info.SerialNumber = serial;
    info.MaxComponentLength = maxComponent;
    info.FileSystemFlags = flags;
    info.FileSystemName = fileSystem;
    return Succeed();
}

uint32_t Win32Platform::GetLogicalDrives() {
    uint32_t mask = ::GetLogicalDrives();
    if (letters_) {
        uint32_t shown = 0;
        for (char letter : *letters_)
            if (letter >= 'A' && letter <= 'Z') shown |= 1u << (letter - 'A');
        mask &= shown;
    }
    return mask;
}

std::vector<DriveEntry> Win32Platform::GetDriveTable() {
    // A listing that cannot fail leaves the caller's last error as it was (the volume queries
    // below set their own).
    const DWORD lastError = ::GetLastError();
    std::vector<DriveEntry> table;
    const uint32_t mask = GetLogicalDrives();
    // Asking an empty floppy or card reader must not bring up the system's "insert a disk" box.
    const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if ((mask & (1u << (letter - 'A'))) == 0) continue;
        DriveEntry d;
        d.Letter = letter;
        d.MountPoint = std::string(1, letter) + ":\\";
        d.Device = DeviceOf(letter);
        d.DriveType = ::GetDriveTypeA(d.MountPoint.c_str());
        d.TypeName = TypeNameOf(d.DriveType);
        char name[MAX_PATH + 1] = {};
        char fileSystem[MAX_PATH + 1] = {};
        DWORD serial = 0, maxComponent = 0, flags = 0;
        if (::GetVolumeInformationA(d.MountPoint.c_str(), name, sizeof name, &serial, &maxComponent, &flags,
                                    fileSystem, sizeof fileSystem)) {
            d.Label = name;
            d.FileSystem = fileSystem;
            d.SerialNumber = serial;
        }
        d.DisplayName = (d.Label.empty() ? d.TypeName : d.Label) + " (" + letter + ":)";
        table.push_back(std::move(d));
    }
    ::SetErrorMode(previous);
    ::SetLastError(lastError);
    return table;
}

char Win32Platform::DriveOfPath(const std::string& path) {
    char letter = LetterOf(path);
    if (letter == 0) {
        // A UNC path or a folder where a volume is mounted: the letter of the volume that holds it.
        char volumePath[MAX_PATH + 1] = {};
        if (::GetVolumePathNameA(path.c_str(), volumePath, sizeof volumePath)) letter = LetterOf(volumePath);
    }
    return Shows(letter) ? letter : 0;
}

void Win32Platform::RefreshDriveTable() {
    // Windows keeps its drive letters itself: every call above asks the system afresh.
}

char Win32Platform::DriveOfMountPoint(const std::string& path) {
    const char letter = LetterOf(path);
    if (letter == 0 || !Shows(letter)) return 0;
    // Only a drive's root is its mount point: "E:", "E:\" or "E:/".
    if (path.size() == 2 || (path.size() == 3 && (path[2] == '\\' || path[2] == '/'))) return letter;
    return 0;
}

bool Win32Platform::CheckFolderWritable(const std::string& folder) {
    static const char* const kOp = "CheckFolderWritable";
    if (!Reachable(kOp, folder)) return false;
    const std::string root = RootOf(folder);
    // A probe that goes with its handle: nothing is left behind whatever happens next.
    char probe[64];
    std::snprintf(probe, sizeof probe, "fvn-probe-%lu.tmp", static_cast<unsigned long>(::GetCurrentProcessId()));
    const std::string path = root + (root.back() == '\\' || root.back() == '/' ? "" : "\\") + probe;
    ::HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (Invalid(file)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_WRITE_PROTECT || error == ERROR_ACCESS_DENIED) return Fail(kOp, folder, error);
        return Fail(kOp, folder, error == ERROR_FILE_EXISTS ? ERROR_ACCESS_DENIED : error);
    }
    ::CloseHandle(file);
    return Succeed();
}

bool Win32Platform::CanDeleteOnClose(const std::string& folder) {
    // Every Windows file system, network shares included, removes a delete-on-close file with
    // its last handle: nothing hidden is kept.
    if (!Reachable("CanDeleteOnClose", folder)) return false;
    return Succeed();
}

uint32_t Win32Platform::ReserveOpenHandles(uint32_t wanted) {
    // Handles are limited only by memory here (some sixteen million per process).
    return wanted;
}

bool Win32Platform::SystemSendsTrim(bool refs) {
    // fsutil's "DisableDeleteNotify" is kept as FileSystem\DisableDeleteNotification (NTFS and the
    // rest) and RefsDisableDeleteNotification (ReFS): 1 turns TRIM off, 0 or no value leaves it on.
    DWORD disabled = 0, size = sizeof disabled;
    const LONG read = ::RegGetValueA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\FileSystem",
                                     refs ? "RefsDisableDeleteNotification" : "DisableDeleteNotification",
                                     RRF_RT_REG_DWORD, nullptr, &disabled, &size);
    return read != ERROR_SUCCESS || disabled != 1;
}

namespace {

bool HasBitLockerOemId(::HANDLE device, uint64_t position) {
    // Raw devices read whole sectors, into memory aligned for them.
    alignas(4096) static thread_local uint8_t sector[4096];
    DWORD done = 0;
    return ReadAt(device, position, sector, sizeof sector, done) && done >= 11 && std::memcmp(sector + 3, "-FVE-FS-", 8) == 0;
}

std::string BitLockerEvidence(char letter) {
    ::HANDLE volume = ::CreateFileA(DeviceOf(letter).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (Invalid(volume)) return {};
    std::string evidence;
    if (HasBitLockerOemId(volume, 0)) evidence = "BitLocker (the volume's boot sector says -FVE-FS-)";
    // The partition below the volume, read on the physical disk.
    alignas(8) uint8_t buffer[sizeof(VOLUME_DISK_EXTENTS) + 7 * sizeof(DISK_EXTENT)] = {};
    DWORD returned = 0;
    if (evidence.empty() && ::DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer,
                                              sizeof buffer, &returned, nullptr)) {
        const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer);
        if (extents->NumberOfDiskExtents >= 1) {
            const DISK_EXTENT& first = extents->Extents[0];
            const std::string disk = "\\\\.\\PhysicalDrive" + std::to_string(first.DiskNumber);
            ::HANDLE physical = ::CreateFileA(disk.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, 0, nullptr);
            if (!Invalid(physical)) {
                if (HasBitLockerOemId(physical, static_cast<uint64_t>(first.StartingOffset.QuadPart)))
                    evidence = "BitLocker (the partition's boot sector says -FVE-FS-)";
                ::CloseHandle(physical);
            }
        }
    }
    ::CloseHandle(volume);
    return evidence;
}

}  // namespace

bool Win32Platform::GetEraseRisks(char letter, std::vector<EraseRisk>& risks) {
    static const char* const kOp = "GetEraseRisks";
    letter = Upper(letter);
    risks.clear();
    const std::string root = std::string(1, letter) + ":\\";
    if (!Shows(letter) || (GetLogicalDrives() & (1u << (letter - 'A'))) == 0)
        return Fail(kOp, root, ERROR_PATH_NOT_FOUND);
    const UINT type = ::GetDriveTypeA(root.c_str());
    if (type == DRIVE_REMOTE) risks.push_back({EraseRiskKind::Network, "network drive"});

    // Freed clusters are trimmed at once when the device takes TRIM and the system sends it.
    char name[MAX_PATH + 1] = {}, fileSystem[MAX_PATH + 1] = {};
    DWORD serial = 0, maxComponent = 0, flags = 0;
    const bool described = ::GetVolumeInformationA(root.c_str(), name, sizeof name, &serial, &maxComponent, &flags,
                                                   fileSystem, sizeof fileSystem) != 0;
    ::HANDLE device = ::CreateFileA(DeviceOf(letter).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (!Invalid(device)) {
        STORAGE_PROPERTY_QUERY query{};
        query.PropertyId = StorageDeviceTrimProperty;
        query.QueryType = PropertyStandardQuery;
        DEVICE_TRIM_DESCRIPTOR trim{};
        DWORD returned = 0;
        const bool trims = ::DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &trim,
                                             sizeof trim, &returned, nullptr) &&
                           returned >= sizeof trim && trim.TrimEnabled;
        ::CloseHandle(device);
        if (trims && SystemSendsTrim(described && _stricmp(fileSystem, "ReFS") == 0))
            risks.push_back({EraseRiskKind::FreedAtOnce, "the device takes TRIM and the system sends it"});
    }
    // The weekly "Optimize Drives" task trims SSDs as well; whether it is on is the task
    // scheduler's business and is not asked here (the immediate TRIM above is the larger risk).

    if (described) {
        const DWORD attributes = ::GetFileAttributesA(root.c_str());
        if ((flags & FILE_VOLUME_IS_COMPRESSED) != 0)
            risks.push_back({EraseRiskKind::Compressed, "the volume is compressed"});
        else if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_COMPRESSED) != 0)
            risks.push_back({EraseRiskKind::Compressed, "the root folder is compressed (new files inherit it)"});
    }
    // BitLocker encrypts below the file system: this system reads the mark back through \\.\X:,
    // decrypted, but whoever takes the disk to another machine reads ciphertext. The encrypted
    // volume begins with a boot sector whose OEM id is "-FVE-FS-": on the partition under the
    // volume (its first extent on the physical disk), and on the volume itself where it is
    // locked or read below the encryption.
    if (const std::string evidence = BitLockerEvidence(letter); !evidence.empty())
        risks.push_back({EraseRiskKind::Encrypted, evidence});
    return Succeed();
}

// ---- pinned drive roots ------------------------------------------------------------------------------

bool Win32Platform::GetVolumeIdentity(const std::string& root, VolumeIdentity& identity) {
    const std::string path = RootOf(root);
    if (!Reachable("GetVolumeIdentity", path)) return false;
    ::HANDLE folder = OpenFolder(path);
    if (Invalid(folder)) return FailLast("GetVolumeIdentity", path);
    const bool ok = IdentityOf(folder, identity);
    const DWORD error = ::GetLastError();
    ::CloseHandle(folder);
    return ok ? Succeed() : Fail("GetVolumeIdentity", path, error);
}

bool Win32Platform::PinDriveRoot(char letter, VolumeIdentity& identity) {
    static const char* const kOp = "PinDriveRoot";
    letter = Upper(letter);
    const std::string root = std::string(1, letter) + ":\\";
    if (!Shows(letter)) return Fail(kOp, root, ERROR_PATH_NOT_FOUND);
    {
        std::lock_guard lock(mutex_);
        if (pinned_.count(letter) != 0) return Fail(kOp, root, ERROR_LOCK_VIOLATION);
    }
    // The open root folder keeps the volume from being dismounted or its letter moved quietly.
    ::HANDLE folder = OpenFolder(root);
    if (Invalid(folder)) return FailLast(kOp, root);
    PinnedRoot pin;
    pin.Folder = Ours(folder);
    if (!IdentityOf(folder, pin.Identity)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(folder);
        return Fail(kOp, root, error);
    }
    // One run per volume, in every process of every session: a named object keyed by the
    // volume's GUID path (a copy of a disk keeps the serial number, never the GUID), which the
    // system removes with the last process that holds it. Where the system names no GUID (a
    // network drive, some virtual drives), the serial number stands in.
    std::string key = VolumeGuidOf(letter);
    if (key.empty()) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "%08lX", static_cast<unsigned long>(pin.Identity.Device));
        key = std::string("serial-") + serial;
    }
    bool existed = false;
    ::HANDLE claim = CreateAdministratorsMutex("Ferrovane-volume-" + key, existed);
    const DWORD error = ::GetLastError();
    if (claim == nullptr || existed) {
        if (claim != nullptr) ::CloseHandle(claim);
        ::CloseHandle(folder);
        // Only administrators may open the object: for anyone else it is there and held.
        return Fail(kOp, root, claim == nullptr && error != ERROR_ACCESS_DENIED ? error : ERROR_LOCK_VIOLATION);
    }
    pin.Claim = Ours(claim);
    identity = pin.Identity;
    std::lock_guard lock(mutex_);
    pinned_[letter] = pin;
    return Succeed();
}

bool Win32Platform::UnpinDriveRoot(char letter) {
    letter = Upper(letter);
    PinnedRoot pin;
    {
        std::lock_guard lock(mutex_);
        auto found = pinned_.find(letter);
        if (found == pinned_.end()) return Fail("UnpinDriveRoot", std::string(1, letter) + ":\\", ERROR_INVALID_HANDLE);
        pin = found->second;
        pinned_.erase(found);
    }
    ::CloseHandle(Native(pin.Folder));
    ::CloseHandle(Native(pin.Claim));
    return Succeed();
}

bool Win32Platform::DriveRootMounted(char letter) {
    letter = Upper(letter);
    const std::string root = std::string(1, letter) + ":\\";
    PinnedRoot pin;
    {
        std::lock_guard lock(mutex_);
        auto found = pinned_.find(letter);
        if (found == pinned_.end()) return Fail("DriveRootMounted", root, ERROR_INVALID_HANDLE);
        pin = found->second;
    }
    // The letter must still lead to the folder that was pinned.
    VolumeIdentity now;
    ::HANDLE folder = OpenFolder(root);
    const bool same = !Invalid(folder) && IdentityOf(folder, now) && now == pin.Identity;
    if (!Invalid(folder)) ::CloseHandle(folder);
    return same ? Succeed() : Fail("DriveRootMounted", root, ERROR_DEV_NOT_EXIST);
}

std::string Win32Platform::GetCurrentDirectory() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = ::GetCurrentDirectoryA(sizeof path, path);
    if (length == 0 || length > MAX_PATH) {
        FailLast("GetCurrentDirectory", {});
        return {};
    }
    Succeed();
    return std::string(path, length);
}

bool Win32Platform::SetCurrentDirectory(const std::string& path) {
    if (!Reachable("SetCurrentDirectory", path)) return false;
    if (!::SetCurrentDirectoryA(path.c_str())) return FailLast("SetCurrentDirectory", path);
    return Succeed();
}

uint32_t Win32Platform::SetErrorMode(uint32_t mode) { return ::SetErrorMode(mode); }

// ---- last error ------------------------------------------------------------------------------------

uint32_t Win32Platform::GetLastError() { return ::GetLastError(); }

void Win32Platform::SetLastError(uint32_t code) { ::SetLastError(code); }

FailureContext Win32Platform::LastFailure() { return t_failure; }

// ---- registry ----------------------------------------------------------------------------------------

bool Win32Platform::RegCreateKey(RegRoot root, const std::string& key) {
    HKEY opened = nullptr;
    const LONG result = ::RegCreateKeyExA(KeyOf(root), key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          Access(root, KEY_WRITE), nullptr, &opened, nullptr);
    if (result != ERROR_SUCCESS) return Fail("RegCreateKey", key, static_cast<uint32_t>(result));
    ::RegCloseKey(opened);
    return Succeed();
}

std::optional<RegValue> Win32Platform::RegQueryValue(RegRoot root, const std::string& key, const std::string& name) {
    HKEY opened = nullptr;
    LONG result = ::RegOpenKeyExA(KeyOf(root), key.c_str(), 0, Access(root, KEY_QUERY_VALUE), &opened);
    if (result != ERROR_SUCCESS) {
        Fail("RegQueryValue", key, static_cast<uint32_t>(result));
        return std::nullopt;
    }
    RegValue value;
    DWORD type = 0, size = 0;
    result = ::RegQueryValueExA(opened, name.c_str(), nullptr, &type, nullptr, &size);
    if (result == ERROR_SUCCESS) {
        value.Data.resize(size);
        result = ::RegQueryValueExA(opened, name.c_str(), nullptr, &type, value.Data.data(), &size);
        value.Data.resize(size);
    }
    ::RegCloseKey(opened);
    if (result != ERROR_SUCCESS) {
        Fail("RegQueryValue", key + "\\" + name, static_cast<uint32_t>(result));
        return std::nullopt;
    }
    // Strings come back with their terminating zero, which the interface's values do not carry.
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && !value.Data.empty() && value.Data.back() == 0)
        value.Data.pop_back();
    value.Type = type;
    Succeed();
    return value;
}

bool Win32Platform::RegSetValue(RegRoot root, const std::string& key, const std::string& name, const RegValue& value) {
    HKEY opened = nullptr;
    LONG result = ::RegCreateKeyExA(KeyOf(root), key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    Access(root, KEY_SET_VALUE), nullptr, &opened, nullptr);
    if (result != ERROR_SUCCESS) return Fail("RegSetValue", key, static_cast<uint32_t>(result));
    std::vector<uint8_t> data = value.Data;
    if (value.Type == REG_SZ || value.Type == REG_EXPAND_SZ) data.push_back(0);
    result = ::RegSetValueExA(opened, name.c_str(), 0, value.Type, data.data(), static_cast<DWORD>(data.size()));
    ::RegCloseKey(opened);
    if (result != ERROR_SUCCESS) return Fail("RegSetValue", key + "\\" + name, static_cast<uint32_t>(result));
    return Succeed();
}

bool Win32Platform::RegDeleteValue(RegRoot root, const std::string& key, const std::string& name) {
    HKEY opened = nullptr;
    LONG result = ::RegOpenKeyExA(KeyOf(root), key.c_str(), 0, Access(root, KEY_SET_VALUE), &opened);
    if (result != ERROR_SUCCESS) return Fail("RegDeleteValue", key, static_cast<uint32_t>(result));
    result = ::RegDeleteValueA(opened, name.c_str());
    ::RegCloseKey(opened);
    if (result != ERROR_SUCCESS) return Fail("RegDeleteValue", key + "\\" + name, static_cast<uint32_t>(result));
    return Succeed();
}

bool Win32Platform::RegFlushKey(RegRoot root, const std::string& key) {
    HKEY opened = nullptr;
    LONG result = ::RegOpenKeyExA(KeyOf(root), key.c_str(), 0, Access(root, KEY_QUERY_VALUE), &opened);
    if (result != ERROR_SUCCESS) return Fail("RegFlushKey", key, static_cast<uint32_t>(result));
    result = ::RegFlushKey(opened);
    ::RegCloseKey(opened);
    if (result != ERROR_SUCCESS) return Fail("RegFlushKey", key, static_cast<uint32_t>(result));
    return Succeed();
}

// ---- processes and shared settings ---------------------------------------------------------------

namespace {

// A process's creation time, which no later process with the same id has.
bool CreationTimeOf(::HANDLE process, uint64_t& time) {
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &ended, &kernel, &user)) return false;
    time = (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return true;
}

}  // namespace

std::string Win32Platform::ProcessTag() {
    uint64_t created = 0;
    (void)CreationTimeOf(::GetCurrentProcess(), created);
    return std::to_string(::GetCurrentProcessId()) + ":" + std::to_string(created);
}

bool Win32Platform::ProcessAlive(const std::string& tag) {
    const size_t colon = tag.find(':');
    if (colon == std::string::npos || colon == 0 || tag.find_first_not_of("0123456789") != colon) return false;
    const auto pid = static_cast<DWORD>(std::strtoul(tag.substr(0, colon).c_str(), nullptr, 10));
    // The limited right is granted on every process, protected ones (the system, services, virus
    // scanners) too, so that a reused number is told by its creation time; Windows XP knows only
    // the full right.
    ::HANDLE process = ::OpenProcess(0x1000 /* PROCESS_QUERY_LIMITED_INFORMATION */ | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr && ::GetLastError() == ERROR_INVALID_PARAMETER)
        process = ::OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) {
        // A process that is there but not ours to ask about may be the run: counted as alive
        // rather than have its setting taken from it. A gone one gives ERROR_INVALID_PARAMETER.
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    uint64_t created = 0;
    const bool same = CreationTimeOf(process, created) && std::to_string(created) == tag.substr(colon + 1);
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return same && running;
}

bool Win32Platform::LockSharedSetting(const std::string& name) {
    bool existed = false;
    ::HANDLE mutex = CreateAdministratorsMutex("Ferrovane-setting-" + name, existed);
    if (mutex == nullptr) return FailLast("LockSharedSetting", name);
    // An owner that died leaves it abandoned, which hands it on.
    const DWORD waited = ::WaitForSingleObject(mutex, 10000);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        ::CloseHandle(mutex);
        return Fail("LockSharedSetting", name, waited == WAIT_TIMEOUT ? ERROR_TIMEOUT : ::GetLastError());
    }
    std::lock_guard lock(mutex_);
    settingLocks_[name] = Ours(mutex);
    return Succeed();
}

void Win32Platform::UnlockSharedSetting(const std::string& name) {
    ::HANDLE mutex = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto found = settingLocks_.find(name);
        if (found == settingLocks_.end()) return;
        mutex = Native(found->second);
        settingLocks_.erase(found);
    }
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
}

// ---- shell ---------------------------------------------------------------------------------------------

bool Win32Platform::ShellOpen(const std::string& target) {
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteA(nullptr, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values of 32 and below are errors, most of them ShellExecute's own codes.
    if (result <= 32) return Fail("ShellOpen", target, ShellExecuteError(result));
    return Succeed();
}

// ---- raw volumes -------------------------------------------------------------------------------------

namespace {
// A path that is not a raw device (\\.\X:) is an image file: locked as a file, whole (a volume
// lock is for volumes only), and never asked volume questions.
bool IsImageFile(const std::string& path) { return path.rfind("\\\\.\\", 0) != 0; }
}  // namespace

HANDLE Win32Platform::OpenVolume(const std::string& device) {
    if (!Reachable("OpenVolume", device)) return INVALID_HANDLE_VALUE;
    // Windows 9x opens no volume device: a drive's sectors are read through VWIN32.
    if (const char letter = device.rfind("\\\\.\\", 0) == 0 ? LetterOf(device.substr(4)) : 0;
        letter != 0 && device.size() == 6 && win9x::Running()) {
        const ::HANDLE channel = win9x::OpenChannel();
        if (Invalid(channel)) {
            FailLast("OpenVolume", device);
            return INVALID_HANDLE_VALUE;
        }
        Remember(Ours(channel), device);
        {
            std::lock_guard lock(mutex_);
            volumes_.insert(Ours(channel));
            win9xVolumes_[Ours(channel)] = letter - 'A';
        }
        Succeed();
        return Ours(channel);
    }
    // Read only, and shared: the volume stays mounted and in use while it is read.
    ::HANDLE volume = ::CreateFileA(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (Invalid(volume)) {
        FailLast("OpenVolume", device);
        return INVALID_HANDLE_VALUE;
    }
    // NTFS lets a volume handle read only up to the file system's end; the sectors past it, which
    // hold part of the free space a run filled on some volumes, need this asked first. The file
    // systems that do not know it (FAT, Wine's) read the whole volume anyway.
    if (!IsImageFile(device)) {
        DWORD returned = 0;
        (void)::DeviceIoControl(volume, FSCTL_ALLOW_EXTENDED_DASD_IO, nullptr, 0, nullptr, 0, &returned, nullptr);
    }
    Remember(Ours(volume), device);
    {
        std::lock_guard lock(mutex_);
        volumes_.insert(Ours(volume));
    }
    Succeed();
    return Ours(volume);
}

bool Win32Platform::ReadVolume(HANDLE volume, uint64_t position, void* buffer, uint32_t count, uint32_t& bytesRead) {
    if (const std::optional<int> drive = Win9xDrive(volume)) {
        // Whole sectors only: straight into the buffer when the bytes asked for are whole sectors,
        // else the sectors that hold them and the bytes out of those.
        bytesRead = 0;
        uint32_t sector = 512;
        GetVolumeSectorSize(volume, sector);
        const uint64_t first = position / sector, end = (position + count + sector - 1) / sector;
        if (end > UINT32_MAX) return Fail("ReadFile", PathOf(volume), ERROR_SECTOR_NOT_FOUND, static_cast<int64_t>(position), count);
        const bool whole = position % sector == 0 && count % sector == 0;
        std::vector<uint8_t> sectors(whole ? 0 : static_cast<size_t>(end - first) * sector);
        DWORD error = 0;
        if (!win9x::ReadSectors(Native(volume), *drive, static_cast<uint32_t>(first), static_cast<uint32_t>(end - first), sector,
                                whole ? buffer : sectors.data(), error))
            return Fail("ReadFile", PathOf(volume), error, static_cast<int64_t>(position), count);
        if (!whole)
            std::copy_n(sectors.begin() + static_cast<std::ptrdiff_t>(position - first * sector), count, static_cast<uint8_t*>(buffer));
        bytesRead = count;
        return Succeed();
    }
    DWORD done = 0;
    const bool ok = ReadAt(Native(volume), position, buffer, count, done);
    bytesRead = done;
    if (!ok) return FailLast("ReadFile", PathOf(volume), static_cast<int64_t>(position), count);
    return Succeed();
}

bool Win32Platform::LockVolume(HANDLE volume) {
    DWORD returned = 0;
    if (const std::optional<int> drive = Win9xDrive(volume)) {
        vwin32::Request lock = vwin32::LockVolume(*drive, vwin32::Fat32Capable(win9x::BuildNumber()));
        DWORD error = 0;
        if (!win9x::Send(Native(volume), lock, error)) return Fail("LockVolume", PathOf(volume), error);
        return Succeed();
    }
    if (IsImageFile(PathOf(volume))) {
        OVERLAPPED whole{};
        if (!::LockFileEx(Native(volume), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                          &whole))
            return FailLast("LockVolume", PathOf(volume));
        return Succeed();
    }
    if (!::DeviceIoControl(Native(volume), FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr))
        return FailLast("LockVolume", PathOf(volume));
    return Succeed();
}

bool Win32Platform::UnlockVolume(HANDLE volume) {
    DWORD returned = 0;
    if (const std::optional<int> drive = Win9xDrive(volume)) {
        vwin32::Request unlock = vwin32::UnlockVolume(*drive, vwin32::Fat32Capable(win9x::BuildNumber()));
        DWORD error = 0;
        if (!win9x::Send(Native(volume), unlock, error)) return Fail("UnlockVolume", PathOf(volume), error);
        return Succeed();
    }
    if (IsImageFile(PathOf(volume))) {
        OVERLAPPED whole{};
        if (!::UnlockFileEx(Native(volume), 0, MAXDWORD, MAXDWORD, &whole)) return FailLast("UnlockVolume", PathOf(volume));
        return Succeed();
    }
    if (!::DeviceIoControl(Native(volume), FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr))
        return FailLast("UnlockVolume", PathOf(volume));
    return Succeed();
}

bool Win32Platform::GetVolumeSectorSize(HANDLE volume, uint32_t& bytes) {
    DISK_GEOMETRY geometry{};
    DWORD returned = 0;
    // VWIN32 (Windows 9x) knows no NT control codes.
    if (!Win9xDrive(volume) &&
        ::DeviceIoControl(Native(volume), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry,
                          &returned, nullptr) &&
        geometry.BytesPerSector != 0) {
        bytes = geometry.BytesPerSector;
        return Succeed();
    }
    // Without the geometry (an image file; some drivers, and Wine, refuse it): a drive's volume
    // has the sector size its file system reports, an image file 512.
    const std::string path = PathOf(volume);
    const char letter = path.rfind("\\\\.\\", 0) == 0 ? LetterOf(path.substr(4)) : 0;
    DWORD spc = 0, bps = 0, free = 0, total = 0;
    if (letter != 0 && ::GetDiskFreeSpaceA((std::string(1, letter) + ":\\").c_str(), &spc, &bps, &free, &total) &&
        bps != 0) {
        bytes = bps;
        return Succeed();
    }
    bytes = 512;
    return Succeed();
}

bool Win32Platform::GetVolumeByteSize(HANDLE volume, uint64_t& bytes) {
    static const char* const kOp = "GetVolumeByteSize";
    if (Win9xDrive(volume)) {
        // Windows 9x tells a volume's size only through its file system.
        const std::string root = std::string(1, LetterOf(PathOf(volume).substr(4))) + ":\\";
        ULARGE_INTEGER available{}, total{}, free{};
        if (!::GetDiskFreeSpaceExA(root.c_str(), &available, &total, &free)) return FailLast(kOp, PathOf(volume));
        bytes = total.QuadPart;
        return Succeed();
    }
    GET_LENGTH_INFORMATION length{};
    DWORD returned = 0;
    if (::DeviceIoControl(Native(volume), IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &returned,
                          nullptr)) {
        bytes = static_cast<uint64_t>(length.Length.QuadPart);
        return Succeed();
    }
    LARGE_INTEGER size{};
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(Native(volume), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        ::GetFileSizeEx(Native(volume), &size) && size.QuadPart > 0) {
        bytes = static_cast<uint64_t>(size.QuadPart);  // an image file
        return Succeed();
    }
    // A volume whose driver does not tell its length (Wine's do not): its end is found by
    // reading, from what its file system counts upward, one sector at a time at the last step.
    uint32_t sector = 512;
    GetVolumeSectorSize(volume, sector);
    std::vector<uint8_t> probe(sector);
    auto readable = [&](uint64_t at) {
        DWORD done = 0;
        return ReadAt(Native(volume), at, probe.data(), sector, done) && done == sector;
    };
    uint64_t low = 0;  // sectors known to be there
    const std::string path = PathOf(volume);
    const char letter = path.rfind("\\\\.\\", 0) == 0 ? LetterOf(path.substr(4)) : 0;
    ULARGE_INTEGER available{}, total{}, free{};
    if (letter != 0 && ::GetDiskFreeSpaceExA((std::string(1, letter) + ":\\").c_str(), &available, &total, &free))
        low = total.QuadPart / sector;
    while (low > 0 && !readable((low - 1) * sector)) low /= 2;
    if (low == 0 && !readable(0)) return FailLast(kOp, path);
    if (low == 0) low = 1;
    uint64_t high = low;  // first sector not known to be there
    while (readable(high * sector)) {
        low = high + 1;
        high = high * 2;
    }
    // The end lies in [low, high]: sectors below low are readable, sector high is not.
    while (low < high) {
        const uint64_t mid = low + (high - low) / 2;
        if (readable(mid * sector)) low = mid + 1;
        else high = mid;
    }
    bytes = low * sector;
    return Succeed();
}

}  // namespace platform
