#pragma once
// The Linux backend of the platform interface: drive letters from a drive table, Win32 file
// semantics on top of POSIX calls, the registry kept in memory.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace platform {

class PosixPlatform : public IPlatform {
public:
    // The system's drive table, read from /proc/self/mountinfo with the letters of the letter
    // book (a volume keeps its letter across mounts and processes) and kept for the process's life.
    PosixPlatform();
    // A table of the caller's own (tests give only their own volumes or temp folders; an entry
    // may have an empty Device).
    explicit PosixPlatform(std::vector<DriveEntry> table);
    // A table that RefreshDriveTable reads anew from `source` (tests give a view of the system's
    // mounts that holds only their own volumes).
    explicit PosixPlatform(std::function<std::vector<DriveEntry>()> source);
    // Closes whatever handles are still open.
    ~PosixPlatform() override;
    PosixPlatform(const PosixPlatform&) = delete;
    PosixPlatform& operator=(const PosixPlatform&) = delete;

    // The native path a caller's path stands for: "E:\a\b" becomes "<mount point of E>/a/b",
    // other paths stay as they are; nothing when the path names a drive that is not in the table.
    [[nodiscard]] std::optional<std::string> NativePath(const std::string& path) const;

    HANDLE CreateFile(const std::string& fileName, uint32_t desiredAccess, uint32_t shareMode,
                      uint32_t creationDisposition, uint32_t flagsAndAttributes) override;
    bool ReadFile(HANDLE file, void* buffer, uint32_t count, uint32_t& bytesRead) override;
    bool WriteFile(HANDLE file, const void* buffer, uint32_t count, uint32_t& bytesWritten) override;
    uint32_t SetFilePointer(HANDLE file, int32_t distanceLow, int32_t* distanceHigh, uint32_t moveMethod) override;
    bool FlushFileBuffers(HANDLE file) override;
    bool GetFileStoredAsWritten(HANDLE file, bool& asWritten) override;
    bool CloseHandle(HANDLE handle) override;
    bool DeleteFile(const std::string& fileName) override;
    bool RenameFile(const std::string& from, const std::string& to, bool replaceExisting) override;
    HANDLE FindFirstFile(const std::string& pattern, FindData& data) override;
    bool FindNextFile(HANDLE find, FindData& data) override;
    bool FindClose(HANDLE find) override;

    bool GetDiskFreeSpace(const std::string& root, uint32_t& sectorsPerCluster, uint32_t& bytesPerSector,
                          uint32_t& numberOfFreeClusters, uint32_t& totalNumberOfClusters) override;
    bool GetDiskFreeSpaceEx(const std::string& root, uint64_t& freeBytesAvailableToCaller,
                            uint64_t& totalNumberOfBytes, uint64_t& totalNumberOfFreeBytes) override;
    uint32_t GetDriveType(const std::string& root) override;
    bool GetVolumeInformation(const std::string& root, VolumeInformation& info) override;
    uint32_t GetLogicalDrives() override;
    std::vector<DriveEntry> GetDriveTable() override;
    char DriveOfPath(const std::string& path) override;
    void RefreshDriveTable() override;
    char DriveOfMountPoint(const std::string& path) override;
    bool CheckFolderWritable(const std::string& folder) override;
    bool CanDeleteOnClose(const std::string& folder) override;
    uint32_t ReserveOpenHandles(uint32_t wanted) override;
    bool GetEraseRisks(char letter, std::vector<EraseRisk>& risks) override;
    bool GetVolumeIdentity(const std::string& root, VolumeIdentity& identity) override;
    bool PinDriveRoot(char letter, VolumeIdentity& identity) override;
    bool UnpinDriveRoot(char letter) override;
    bool DriveRootMounted(char letter) override;
    std::string GetCurrentDirectory() override;
    bool SetCurrentDirectory(const std::string& path) override;
    uint32_t SetErrorMode(uint32_t mode) override;

    uint32_t GetLastError() override;
    void SetLastError(uint32_t code) override;
    FailureContext LastFailure() override;

    bool RegCreateKey(RegRoot root, const std::string& key) override;
    std::optional<RegValue> RegQueryValue(RegRoot root, const std::string& key, const std::string& name) override;
    bool RegSetValue(RegRoot root, const std::string& key, const std::string& name, const RegValue& value) override;
    bool RegDeleteValue(RegRoot root, const std::string& key, const std::string& name) override;
    bool RegFlushKey(RegRoot root, const std::string& key) override;
    std::string ProcessTag() override;
    bool ProcessAlive(const std::string& tag) override;
    bool LockSharedSetting(const std::string& name) override;
    void UnlockSharedSetting(const std::string& name) override;

    bool ShellOpen(const std::string& target) override;

    HANDLE OpenVolume(const std::string& device) override;
    bool ReadVolume(HANDLE volume, uint64_t position, void* buffer, uint32_t count, uint32_t& bytesRead) override;
    void AdviseVolumeRead(HANDLE volume, uint64_t position, uint64_t length) override;
    bool LockVolume(HANDLE volume) override;
    bool UnlockVolume(HANDLE volume) override;
    bool GetVolumeSectorSize(HANDLE volume, uint32_t& bytes) override;
    bool GetVolumeByteSize(HANDLE volume, uint64_t& bytes) override;

private:
    struct OpenFile {
        int Fd = -1;
        std::string Path;  // as the caller named it, for failure messages
    };
    struct OpenFind {
        std::vector<FindData> Entries;
        size_t Next = 0;
    };
    struct OpenVolumeDevice {
        int Fd = -1;
        std::string Path;
        bool IsBlockDevice = false;
        std::string MountPoint;  // the drive's, for a volume opened by its letter
        int DirectFd = -1;       // the same device opened for unbuffered reads; -1 when none
        bool DiscardsAtOnce = false;  // its file system discards freed blocks as it commits
    };
    using RegKey = std::pair<RegRoot, std::string>;
    struct PinnedRoot {
        int Fd = -1;
        VolumeIdentity Identity;
        std::string MountPoint;
        int HoldFd = -1;  // the lock file that keeps other runs off the volume
    };
    // Where a caller's path is: relative to a drive's root folder (pinned, or opened for this
    // call and checked to be the drive's own mount), or a native path.
    struct Location {
        Location() = default;
        Location(int dirFd, std::string path, char pinned, char drive, VolumeIdentity root, int owned = -1);
        Location(Location&& other) noexcept;
        Location& operator=(Location&&) = delete;
        ~Location();
        int DirFd = -100;  // AT_FDCWD
        std::string Path;  // "." for a drive's root itself
        char Pinned = 0;   // the pinned drive's letter, 0 when none
        char Drive = 0;    // the drive the path lies on, 0 for a native path
        VolumeIdentity Root;  // the drive's root folder (Drive != 0)
        int Owned = -1;    // a root folder opened for this call alone, closed with the location
        // A path that names the entry through the system's own view of the open folder, for
        // telling a missing folder from a missing file.
        [[nodiscard]] std::string Native() const;
    };
    // Nothing, with the last error set, when the path names a drive that is not in the table
    // or whose mount point no longer shows the drive's own mount.
    std::optional<Location> Locate(const std::string& path) const;
    // Opens a drive's mount point as a folder and checks that it is the table's very mount:
    // -1 with the Win32 error when it is not.
    int OpenDriveRoot(const DriveEntry& drive, uint32_t& error) const;
    // Takes the one-run-per-volume hold: a lock file in a folder only the administrator (or,
    // for another user, that user alone) may write. -1 with the Win32 error when it cannot.
    static int TakeHold(const VolumeIdentity& volume, uint32_t& error);
    // Checks an entry of a drive's root before a byte is written or it goes: a regular file on
    // the drive's own volume, never a link. ERROR_SUCCESS when it may be touched.
    static uint32_t CheckRootEntry(const struct stat& st, const VolumeIdentity& root);
    // Free blocks the caller can fill on the file system of a folder.
    static uint64_t FillableBlocks(int dirFd, const std::string& path, const struct statvfs& sv);
    bool StillMounted(const PinnedRoot& pin) const;
    // Opens a new file that has no name (or loses it at once): it goes with its last descriptor.
    static int OpenNameless(const Location& where, int flags, mode_t mode);
    // Opens or creates an entry of a drive's root without ever opening anything but a regular file.
    static int OpenInDriveRoot(const Location& where, int flags, mode_t mode);

    const DriveEntry* EntryOf(char letter) const;
    HANDLE NewHandle();
    std::optional<OpenFile> FileOf(HANDLE handle);
    std::optional<OpenVolumeDevice> VolumeOf(HANDLE handle);
    bool Fail(const char* operation, const std::string& path, uint32_t error, int64_t offset = -1, int64_t length = -1);
    bool FailErrno(const char* operation, const std::string& path, const std::string& nativePath, int error);

    std::vector<DriveEntry> table_;
    std::function<std::vector<DriveEntry>()> source_;
    std::map<char, PinnedRoot> pinned_;
    mutable std::mutex mutex_;  // guards the handle maps and the registry
    HANDLE nextHandle_ = 0x100;
    std::map<HANDLE, OpenFile> files_;
    std::map<HANDLE, OpenFind> finds_;
    std::map<HANDLE, OpenVolumeDevice> volumes_;
    std::map<RegKey, std::map<std::string, RegValue>> registry_;
    uint32_t errorMode_ = 0;
    std::optional<bool> trimTimer_;  // fstrim.timer's state, asked once
};

}  // namespace platform
