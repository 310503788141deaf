#pragma once
// The operating-system services the system calls, Win32-shaped, so that the engine and the
// programs are written once and a backend per system fills them in (posix/ now, win32/ later).
//
// Paths: "E:\name" is a path on drive E: (the backend maps the letter to its volume); any
// other path is a native path and is used as it stands.
//
// Failures: every call that fails sets the calling thread's last error to a Win32 error
// number (Win32Errors.h) and records its context (operation, path, offset, length), which
// messages and the command-line program use to tell the user what went wrong.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Win32Errors.h"

// <windows.h> defines these names as macros (constants, and the A/W switches of the calls).
// They are set aside here and put back at the end, so this header compiles before or after it.
#pragma push_macro("INVALID_HANDLE_VALUE")
#undef INVALID_HANDLE_VALUE
#pragma push_macro("GENERIC_READ")
#undef GENERIC_READ
#pragma push_macro("GENERIC_WRITE")
#undef GENERIC_WRITE
#pragma push_macro("FILE_SHARE_READ")
#undef FILE_SHARE_READ
#pragma push_macro("FILE_SHARE_WRITE")
#undef FILE_SHARE_WRITE
#pragma push_macro("FILE_SHARE_DELETE")
#undef FILE_SHARE_DELETE
#pragma push_macro("CREATE_NEW")
#undef CREATE_NEW
#pragma push_macro("CREATE_ALWAYS")
#undef CREATE_ALWAYS
#pragma push_macro("OPEN_EXISTING")
#undef OPEN_EXISTING
#pragma push_macro("OPEN_ALWAYS")
#undef OPEN_ALWAYS
#pragma push_macro("TRUNCATE_EXISTING")
#undef TRUNCATE_EXISTING
#pragma push_macro("FILE_ATTRIBUTE_READONLY")
#undef FILE_ATTRIBUTE_READONLY
#pragma push_macro("FILE_ATTRIBUTE_HIDDEN")
#undef FILE_ATTRIBUTE_HIDDEN
#pragma push_macro("FILE_ATTRIBUTE_SYSTEM")
#undef FILE_ATTRIBUTE_SYSTEM
#pragma push_macro("FILE_ATTRIBUTE_DIRECTORY")
#undef FILE_ATTRIBUTE_DIRECTORY
#pragma push_macro("FILE_ATTRIBUTE_ARCHIVE")
#undef FILE_ATTRIBUTE_ARCHIVE
#pragma push_macro("FILE_ATTRIBUTE_DEVICE")
#undef FILE_ATTRIBUTE_DEVICE
#pragma push_macro("FILE_ATTRIBUTE_NORMAL")
#undef FILE_ATTRIBUTE_NORMAL
#pragma push_macro("FILE_ATTRIBUTE_REPARSE_POINT")
#undef FILE_ATTRIBUTE_REPARSE_POINT
#pragma push_macro("FILE_FLAG_WRITE_THROUGH")
#undef FILE_FLAG_WRITE_THROUGH
#pragma push_macro("FILE_FLAG_NO_BUFFERING")
#undef FILE_FLAG_NO_BUFFERING
#pragma push_macro("FILE_FLAG_SEQUENTIAL_SCAN")
#undef FILE_FLAG_SEQUENTIAL_SCAN
#pragma push_macro("FILE_FLAG_DELETE_ON_CLOSE")
#undef FILE_FLAG_DELETE_ON_CLOSE
#pragma push_macro("FILE_BEGIN")
#undef FILE_BEGIN
#pragma push_macro("FILE_CURRENT")
#undef FILE_CURRENT
#pragma push_macro("FILE_END")
#undef FILE_END
#pragma push_macro("INVALID_SET_FILE_POINTER")
#undef INVALID_SET_FILE_POINTER
#pragma push_macro("DRIVE_UNKNOWN")
#undef DRIVE_UNKNOWN
#pragma push_macro("DRIVE_NO_ROOT_DIR")
#undef DRIVE_NO_ROOT_DIR
#pragma push_macro("DRIVE_REMOVABLE")
#undef DRIVE_REMOVABLE
#pragma push_macro("DRIVE_FIXED")
#undef DRIVE_FIXED
#pragma push_macro("DRIVE_REMOTE")
#undef DRIVE_REMOTE
#pragma push_macro("DRIVE_CDROM")
#undef DRIVE_CDROM
#pragma push_macro("DRIVE_RAMDISK")
#undef DRIVE_RAMDISK
#pragma push_macro("SEM_FAILCRITICALERRORS")
#undef SEM_FAILCRITICALERRORS
#pragma push_macro("SEM_NOALIGNMENTFAULTEXCEPT")
#undef SEM_NOALIGNMENTFAULTEXCEPT
#pragma push_macro("REG_NONE")
#undef REG_NONE
#pragma push_macro("REG_SZ")
#undef REG_SZ
#pragma push_macro("REG_EXPAND_SZ")
#undef REG_EXPAND_SZ
#pragma push_macro("REG_BINARY")
#undef REG_BINARY
#pragma push_macro("REG_DWORD")
#undef REG_DWORD
#pragma push_macro("CreateFile")
#undef CreateFile
#pragma push_macro("DeleteFile")
#undef DeleteFile
#pragma push_macro("FindFirstFile")
#undef FindFirstFile
#pragma push_macro("FindNextFile")
#undef FindNextFile
#pragma push_macro("GetDiskFreeSpace")
#undef GetDiskFreeSpace
#pragma push_macro("GetDiskFreeSpaceEx")
#undef GetDiskFreeSpaceEx
#pragma push_macro("GetDriveType")
#undef GetDriveType
#pragma push_macro("GetVolumeInformation")
#undef GetVolumeInformation
#pragma push_macro("GetCurrentDirectory")
#undef GetCurrentDirectory
#pragma push_macro("SetCurrentDirectory")
#undef SetCurrentDirectory
#pragma push_macro("RegCreateKey")
#undef RegCreateKey
#pragma push_macro("RegQueryValue")
#undef RegQueryValue
#pragma push_macro("RegSetValue")
#undef RegSetValue
#pragma push_macro("RegDeleteValue")
#undef RegDeleteValue

namespace platform {

using HANDLE = std::intptr_t;
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// CreateFile access, share mode, disposition and flags.
inline constexpr uint32_t GENERIC_READ = 0x80000000u;
inline constexpr uint32_t GENERIC_WRITE = 0x40000000u;
inline constexpr uint32_t FILE_SHARE_READ = 0x1;
inline constexpr uint32_t FILE_SHARE_WRITE = 0x2;
inline constexpr uint32_t FILE_SHARE_DELETE = 0x4;
inline constexpr uint32_t CREATE_NEW = 1;
inline constexpr uint32_t CREATE_ALWAYS = 2;
inline constexpr uint32_t OPEN_EXISTING = 3;
inline constexpr uint32_t OPEN_ALWAYS = 4;
inline constexpr uint32_t TRUNCATE_EXISTING = 5;
inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
// Not a regular file or folder: a device, FIFO or socket.
inline constexpr uint32_t FILE_ATTRIBUTE_DEVICE = 0x40;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
// A symbolic link (the link itself, not what it points at).
inline constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr uint32_t FILE_FLAG_WRITE_THROUGH = 0x80000000u;
inline constexpr uint32_t FILE_FLAG_NO_BUFFERING = 0x20000000u;
inline constexpr uint32_t FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
// The file goes when its last handle is closed, however the process ends: nothing is left
// behind by a crash. Only with CREATE_NEW.
inline constexpr uint32_t FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;

// SetFilePointer.
inline constexpr uint32_t FILE_BEGIN = 0;
inline constexpr uint32_t FILE_CURRENT = 1;
inline constexpr uint32_t FILE_END = 2;
inline constexpr uint32_t INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

// GetDriveType.
inline constexpr uint32_t DRIVE_UNKNOWN = 0;
inline constexpr uint32_t DRIVE_NO_ROOT_DIR = 1;
inline constexpr uint32_t DRIVE_REMOVABLE = 2;
inline constexpr uint32_t DRIVE_FIXED = 3;
inline constexpr uint32_t DRIVE_REMOTE = 4;
inline constexpr uint32_t DRIVE_CDROM = 5;
inline constexpr uint32_t DRIVE_RAMDISK = 6;

// SetErrorMode.
inline constexpr uint32_t SEM_FAILCRITICALERRORS = 0x0001;
inline constexpr uint32_t SEM_NOALIGNMENTFAULTEXCEPT = 0x0004;

// Registry value types.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

enum class RegRoot { LocalMachine, CurrentUser };

struct RegValue {
    uint32_t Type = REG_NONE;
    std::vector<uint8_t> Data;
};

// One entry found by FindFirstFile / FindNextFile.
struct FindData {
    uint32_t FileAttributes = 0;
    uint64_t FileSize = 0;
    std::string FileName;  // the entry's name alone, without its folder
};

// VolumeInformation::FileSystemFlags: the volume takes no writes (Win32 FILE_READ_ONLY_VOLUME), for
// example a file system the system remounted read-only after an error.
inline constexpr uint32_t VOLUME_FLAG_READ_ONLY = 0x00080000;

struct VolumeInformation {
    std::string VolumeName;
    uint32_t SerialNumber = 0;
    uint32_t MaxComponentLength = 0;
    uint32_t FileSystemFlags = 0;
    std::string FileSystemName;
};

// What one drive letter stands for on this system.
struct DriveEntry {
    char Letter = 0;              // 'A'..'Z'
    std::string MountPoint;       // where the drive's files are: "/mnt/data"
    std::string Device;           // the volume device (Win32 "\\.\E:"): "/dev/sdb1"
    std::string FileSystem;       // "ext4", "vfat", ...
    std::string Label;            // volume label, empty when there is none
    std::string Uuid;             // the file system's UUID as the system shows it, empty when unknown
    uint32_t DriveType = DRIVE_FIXED;
    std::string DisplayName;      // "DATA (E:) on /mnt/data"
    std::string TypeName;         // "Local Disk", "Removable Disk", ...
    uint32_t SerialNumber = 0;
    uint64_t MountId = 0;         // the mount's id (Linux mountinfo); 0 when unknown
    std::string MountOptions;     // the mount's options as the system lists them ("rw,relatime")
    std::string SuperOptions;     // the file system's own options ("rw,discard")
};

// What can take a watermark off a drive's free space, or keep it from showing on the raw volume.
enum class EraseRiskKind : uint8_t {
    FreedAtOnce,  // freed blocks are discarded (TRIM) as files are deleted
    WeeklyTrim,   // a timer trims the free space of the mounted file systems
    Compressed,   // the file system compresses what is written
    Encrypted,    // the volume lies inside an encrypted device
    Network,      // the volume is on another machine
};

struct EraseRisk {
    EraseRiskKind Kind = EraseRiskKind::FreedAtOnce;
    std::string Evidence;  // what shows it: "mount option discard", "btrfs compress-force=zstd:3", ...

    friend bool operator==(const EraseRisk&, const EraseRisk&) = default;
};

// What a drive's root is: the same three numbers mean the same volume mounted at the same place.
struct VolumeIdentity {
    uint64_t Device = 0;   // the volume's device number; on Windows its serial number
    uint64_t MountId = 0;  // the mount's id (Linux); 0 where the system has none
    uint64_t RootId = 0;   // the root folder's file number (inode, file index)

    friend bool operator==(const VolumeIdentity&, const VolumeIdentity&) = default;
};

// Context of the last failed call on the calling thread.
struct FailureContext {
    std::string Operation;        // "CreateFile", "WriteFile", ...
    std::string Path;             // the file or device the call was about, when known
    int64_t Offset = -1;          // byte position of a failed read or write, -1 when none
    int64_t Length = -1;          // byte count of a failed read or write, -1 when none
    uint32_t Error = ERROR_SUCCESS;

    // "WriteFile E:\1A2B3C4D.FVNTMP at 1048576 (65536 bytes): There is not enough space on the disk."
    [[nodiscard]] std::string Text() const;
};

class IPlatform {
public:
    virtual ~IPlatform() = default;

    // ---- Files ---------------------------------------------------------------------------
    // FILE_FLAG_NO_BUFFERING asks for unbuffered I/O (buffers, counts and positions aligned to
    // the sector size); a file system that cannot do it gets buffered I/O instead.
    // Share mode 0 keeps every other open and deletion of the file through the platform out
    // while this handle is open (ERROR_SHARING_VIOLATION), in this process and in others.
    virtual HANDLE CreateFile(const std::string& fileName, uint32_t desiredAccess, uint32_t shareMode,
                              uint32_t creationDisposition, uint32_t flagsAndAttributes) = 0;
    // False on failure; bytesRead is what was transferred (0 at the end of the file, which is success).
    virtual bool ReadFile(HANDLE file, void* buffer, uint32_t count, uint32_t& bytesRead) = 0;
    // Writes all of count unless an error stops it: then False, with bytesWritten what did reach the
    // file and the last error saying why (ERROR_DISK_FULL for a full disk or quota).
    virtual bool WriteFile(HANDLE file, const void* buffer, uint32_t count, uint32_t& bytesWritten) = 0;
    // Win32 SetFilePointer: distanceHigh null is the 32-bit form. Returns the new position's low
    // 32 bits and writes its high half back into *distanceHigh; INVALID_SET_FILE_POINTER with a
    // last error on failure. On success the last error is set to ERROR_SUCCESS, so a position
    // whose low half is all ones can be told from a failure.
    virtual uint32_t SetFilePointer(HANDLE file, int32_t distanceLow, int32_t* distanceHigh, uint32_t moveMethod) = 0;
    // Data and metadata on the device before it returns. For a volume opened by its drive
    // ("\\.\E:"), everything the drive's file system still holds back.
    virtual bool FlushFileBuffers(HANDLE file) = 0;
    // Whether the data written to an open file lands on its volume byte for byte: false where the
    // file system compresses it. A file created empty is exempted from compression where the file
    // system allows it (btrfs: no copy-on-write), so this is false only where that was refused.
    virtual bool GetFileStoredAsWritten(HANDLE file, bool& asWritten) = 0;
    // Closes files, find handles' siblings excepted (FindClose), and raw volumes.
    virtual bool CloseHandle(HANDLE handle) = 0;
    // Within a drive's root ("E:\..."), every call here is the one safe way in: entries are
    // looked up relative to the drive's root folder (pinned or checked to be that very mount),
    // symbolic links are never followed (ERROR_CANT_RESOLVE_FILENAME), nothing blocks on a FIFO,
    // only regular files on the drive's own volume are opened, truncated or deleted
    // (ERROR_BAD_FILE_TYPE, ERROR_NOT_SAME_DEVICE), new files are created exclusively or checked
    // first, and a file is deleted only when it has one link and belongs to the caller or the
    // administrator (ERROR_ACCESS_DENIED otherwise). A drive whose mount point another volume
    // covers is refused (ERROR_MOUNT_POINT_NOT_RESOLVED).
    virtual bool DeleteFile(const std::string& fileName) = 0;
    // Renames a regular file within one folder of a drive (or a native folder); with
    // replaceExisting an entry of the new name is replaced at once, never followed.
    virtual bool RenameFile(const std::string& from, const std::string& to, bool replaceExisting) = 0;
    // pattern: a folder joined with a mask ("E:\*.FVNTMP"); '*' and '?' wildcards, names compared
    // without regard to letter case. "." and ".." are not reported.
    virtual HANDLE FindFirstFile(const std::string& pattern, FindData& data) = 0;
    virtual bool FindNextFile(HANDLE find, FindData& data) = 0;
    virtual bool FindClose(HANDLE find) = 0;

    // ---- Volumes and drives -----------------------------------------------------------------
    virtual bool GetDiskFreeSpace(const std::string& root, uint32_t& sectorsPerCluster, uint32_t& bytesPerSector,
                                  uint32_t& numberOfFreeClusters, uint32_t& totalNumberOfClusters) = 0;
    // freeBytesAvailableToCaller honours quotas and reserved blocks the caller may not use, and
    // counts only what the caller can fill: space a file system keeps back for itself is left out.
    virtual bool GetDiskFreeSpaceEx(const std::string& root, uint64_t& freeBytesAvailableToCaller,
                                    uint64_t& totalNumberOfBytes, uint64_t& totalNumberOfFreeBytes) = 0;
    virtual uint32_t GetDriveType(const std::string& root) = 0;
    virtual bool GetVolumeInformation(const std::string& root, VolumeInformation& info) = 0;
    // Bit 0 is A:, bit 25 is Z:.
    virtual uint32_t GetLogicalDrives() = 0;
    // The drives behind GetLogicalDrives, in letter order.
    virtual std::vector<DriveEntry> GetDriveTable() = 0;
    // The drive that holds a native path or a drive path ("/mnt/data/x" gives 'E'); 0 when none.
    virtual char DriveOfPath(const std::string& path) = 0;
    // Reads the mounted volumes again. Drives still mounted keep their letters; new ones take free
    // letters. A backend made with a fixed table keeps it.
    virtual void RefreshDriveTable() = 0;
    // The drive whose mount point a native path is (symbolic links resolved); 0 for any other path.
    virtual char DriveOfMountPoint(const std::string& path) = 0;
    // Whether the caller may create and delete files in a folder ("E:" or native): false with
    // ERROR_ACCESS_DENIED, or ERROR_WRITE_PROTECT for a read-only volume.
    virtual bool CheckFolderWritable(const std::string& folder) = 0;
    // Whether files made with FILE_FLAG_DELETE_ON_CLOSE in a folder vanish without a trace: false
    // where the file system would keep an open deleted file as a hidden leftover (FUSE volumes).
    virtual bool CanDeleteOnClose(const std::string& folder) = 0;
    // Makes room, where the system allows, for `wanted` more open handles; returns how many more
    // may be opened (at most `wanted`).
    virtual uint32_t ReserveOpenHandles(uint32_t wanted) = 0;
    // What may erase or hide a watermark on the drive's free space, found before anything is
    // written: mount options, the device under the volume, the system's trim timer. False with
    // ERROR_PATH_NOT_FOUND when there is no such drive.
    virtual bool GetEraseRisks(char letter, std::vector<EraseRisk>& risks) = 0;

    // ---- Pinned drive roots ------------------------------------------------------------------
    // The volume mounted at a drive's root or at a native path, now.
    virtual bool GetVolumeIdentity(const std::string& root, VolumeIdentity& identity) = 0;
    // Opens the drive's root folder and keeps it open: until UnpinDriveRoot, every "E:\..." path
    // is taken relative to that folder, never looked up by its mount point again, so nothing
    // can reach another volume mounted in its place. The opened folder must be the drive table's
    // very mount (a covered one fails with ERROR_MOUNT_POINT_NOT_RESOLVED). Creating a file there
    // first checks that the volume is still mounted where it was (ERROR_DEV_NOT_EXIST when not);
    // deleting does not, so a run can always remove its own files. A pinned drive is held for
    // this run alone: pinning it again, here or in another process, fails with
    // ERROR_LOCK_VIOLATION until it is unpinned or the process ends. The hold lives where only
    // administrators write, keyed by the volume, so no other user can take or break it.
    virtual bool PinDriveRoot(char letter, VolumeIdentity& identity) = 0;
    virtual bool UnpinDriveRoot(char letter) = 0;
    // Whether a pinned drive's volume is still mounted where it was pinned; ERROR_DEV_NOT_EXIST when not.
    virtual bool DriveRootMounted(char letter) = 0;

    virtual std::string GetCurrentDirectory() = 0;
    virtual bool SetCurrentDirectory(const std::string& path) = 0;
    // Returns the previous mode.
    virtual uint32_t SetErrorMode(uint32_t mode) = 0;

    // ---- Last error (per thread) --------------------------------------------------------------
    virtual uint32_t GetLastError() = 0;
    virtual void SetLastError(uint32_t code) = 0;
    virtual FailureContext LastFailure() = 0;

    // ---- Registry ---------------------------------------------------------------------------
    virtual bool RegCreateKey(RegRoot root, const std::string& key) = 0;
    // Nothing when the key or the value does not exist.
    virtual std::optional<RegValue> RegQueryValue(RegRoot root, const std::string& key, const std::string& name) = 0;
    virtual bool RegSetValue(RegRoot root, const std::string& key, const std::string& name, const RegValue& value) = 0;
    virtual bool RegDeleteValue(RegRoot root, const std::string& key, const std::string& name) = 0;
    // Writes the key's values to disk now, so that they outlive a crash or a power cut.
    virtual bool RegFlushKey(RegRoot root, const std::string& key) = 0;

    // ---- Processes and shared settings -----------------------------------------------------
    // This process, named so that no later process with the same number passes for it
    // ("<pid>:<start time>").
    virtual std::string ProcessTag() = 0;
    // Whether the process a tag names is still running (false for a malformed tag).
    virtual bool ProcessAlive(const std::string& tag) = 0;
    // Held while a setting that every process of the system shares is read and changed: a named
    // object that only administrators may open on Windows; where the registry lives in the
    // process (Linux), a lock of the process. Waits a few seconds at most; false when it could
    // not be had. A holder that died leaves it free.
    virtual bool LockSharedSetting(const std::string& name) = 0;
    virtual void UnlockSharedSetting(const std::string& name) = 0;

    // ---- Shell -----------------------------------------------------------------------------
    // Opens a document, program or address in its own process; does not wait.
    virtual bool ShellOpen(const std::string& target) = 0;

    // ---- Raw volumes (read only) ----------------------------------------------------------------
    // device: "\\.\E:" for drive E:'s volume, or a block device or image file path.
    // Closed with CloseHandle.
    virtual HANDLE OpenVolume(const std::string& device) = 0;
    virtual bool ReadVolume(HANDLE volume, uint64_t position, void* buffer, uint32_t count, uint32_t& bytesRead) = 0;
    // Says that the bytes [position, position + length) will be read soon, so that the system can
    // start reading them now. Only a hint: a backend that cannot act on it does nothing.
    virtual void AdviseVolumeRead(HANDLE /*volume*/, uint64_t /*position*/, uint64_t /*length*/) {}
    virtual bool LockVolume(HANDLE volume) = 0;
    virtual bool UnlockVolume(HANDLE volume) = 0;
    // The device's logical sector size (512 for an image file).
    virtual bool GetVolumeSectorSize(HANDLE volume, uint32_t& bytes) = 0;
    virtual bool GetVolumeByteSize(HANDLE volume, uint64_t& bytes) = 0;
};

// The backend every caller uses: the system's own, unless a test has put another in its place.
[[nodiscard]] IPlatform& Platform();
// The system's own backend, whatever is in place.
[[nodiscard]] IPlatform& SystemPlatform();

// Puts another backend in place for the life of the object (tests).
class ScopedPlatform {
public:
    explicit ScopedPlatform(IPlatform& replacement);
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    IPlatform* previous_;
};

}  // namespace platform

#pragma pop_macro("RegDeleteValue")
#pragma pop_macro("RegSetValue")
#pragma pop_macro("RegQueryValue")
#pragma pop_macro("RegCreateKey")
#pragma pop_macro("SetCurrentDirectory")
#pragma pop_macro("GetCurrentDirectory")
#pragma pop_macro("GetVolumeInformation")
#pragma pop_macro("GetDriveType")
#pragma pop_macro("GetDiskFreeSpaceEx")
#pragma pop_macro("GetDiskFreeSpace")
#pragma pop_macro("FindNextFile")
#pragma pop_macro("FindFirstFile")
#pragma pop_macro("DeleteFile")
#pragma pop_macro("CreateFile")
#pragma pop_macro("REG_DWORD")
#pragma pop_macro("REG_BINARY")
#pragma pop_macro("REG_EXPAND_SZ")
#pragma pop_macro("REG_SZ")
#pragma pop_macro("REG_NONE")
#pragma pop_macro("SEM_NOALIGNMENTFAULTEXCEPT")
#pragma pop_macro("SEM_FAILCRITICALERRORS")
#pragma pop_macro("DRIVE_RAMDISK")
#pragma pop_macro("DRIVE_CDROM")
#pragma pop_macro("DRIVE_REMOTE")
#pragma pop_macro("DRIVE_FIXED")
#pragma pop_macro("DRIVE_REMOVABLE")
#pragma pop_macro("DRIVE_NO_ROOT_DIR")
#pragma pop_macro("DRIVE_UNKNOWN")
#pragma pop_macro("INVALID_SET_FILE_POINTER")
#pragma pop_macro("FILE_END")
#pragma pop_macro("FILE_CURRENT")
#pragma pop_macro("FILE_BEGIN")
#pragma pop_macro("FILE_FLAG_DELETE_ON_CLOSE")
#pragma pop_macro("FILE_FLAG_SEQUENTIAL_SCAN")
#pragma pop_macro("FILE_FLAG_NO_BUFFERING")
#pragma pop_macro("FILE_FLAG_WRITE_THROUGH")
#pragma pop_macro("FILE_ATTRIBUTE_REPARSE_POINT")
#pragma pop_macro("FILE_ATTRIBUTE_NORMAL")
#pragma pop_macro("FILE_ATTRIBUTE_DEVICE")
#pragma pop_macro("FILE_ATTRIBUTE_ARCHIVE")
#pragma pop_macro("FILE_ATTRIBUTE_DIRECTORY")
#pragma pop_macro("FILE_ATTRIBUTE_SYSTEM")
#pragma pop_macro("FILE_ATTRIBUTE_HIDDEN")
#pragma pop_macro("FILE_ATTRIBUTE_READONLY")
#pragma pop_macro("TRUNCATE_EXISTING")
#pragma pop_macro("OPEN_ALWAYS")
#pragma pop_macro("OPEN_EXISTING")
#pragma pop_macro("CREATE_ALWAYS")
#pragma pop_macro("CREATE_NEW")
#pragma pop_macro("FILE_SHARE_DELETE")
#pragma pop_macro("FILE_SHARE_WRITE")
#pragma pop_macro("FILE_SHARE_READ")
#pragma pop_macro("GENERIC_WRITE")
#pragma pop_macro("GENERIC_READ")
#pragma pop_macro("INVALID_HANDLE_VALUE")
