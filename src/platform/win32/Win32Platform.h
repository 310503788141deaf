#pragma once
// The Windows backend of the platform interface: the Win32 calls themselves, ANSI forms, with
// the failure context kept beside the system's last error. Drive letters are the system's own.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/Platform.h"

namespace platform {

class Win32Platform : public IPlatform {
public:
    // Every drive the system has.
    Win32Platform();
    // Only the drives named ("QT"): the others are not there for this backend, so tests that
    // hand it to the engine cannot reach a drive they did not make.
    explicit Win32Platform(std::string letters);
    ~Win32Platform() override;
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;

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
    // Whether the system sends TRIM when files are freed (ReFS has a setting of its own).
    [[nodiscard]] static bool SystemSendsTrim(bool refs);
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
    bool LockVolume(HANDLE volume) override;
    bool UnlockVolume(HANDLE volume) override;
    bool GetVolumeSectorSize(HANDLE volume, uint32_t& bytes) override;
    bool GetVolumeByteSize(HANDLE volume, uint64_t& bytes) override;

private:
    struct PinnedRoot {
        HANDLE Folder = INVALID_HANDLE_VALUE;  // the root folder, held open for the run
        HANDLE Claim = INVALID_HANDLE_VALUE;   // the named object that holds the volume for this run
        VolumeIdentity Identity;
    };

    // Whether a drive path is on a drive this backend shows; fails with ERROR_PATH_NOT_FOUND when not.
    bool Reachable(const char* operation, const std::string& path);
    [[nodiscard]] bool Shows(char letter) const;
    [[nodiscard]] std::string PathOf(HANDLE handle) const;
    void Remember(HANDLE handle, const std::string& path);
    void Forget(HANDLE handle);
    bool Fail(const char* operation, const std::string& path, uint32_t error, int64_t offset = -1, int64_t length = -1);
    // Fails with the system's last error.
    bool FailLast(const char* operation, const std::string& path, int64_t offset = -1, int64_t length = -1);
    bool Succeed();

    std::optional<std::string> letters_;  // the drives shown; every drive when empty
    mutable std::mutex mutex_;            // guards the maps
    std::map<HANDLE, std::string> paths_;  // open handles' names, for failure messages
    std::set<HANDLE> volumes_;             // the open handles that are raw volumes
    // On Windows 9x a raw volume is a channel to VWIN32 and the drive (0 = A:) it reads.
    std::map<HANDLE, int> win9xVolumes_;
    [[nodiscard]] std::optional<int> Win9xDrive(HANDLE volume) const;
    std::map<char, PinnedRoot> pinned_;
    std::map<std::string, HANDLE> settingLocks_;  // shared settings held, by name
};

}  // namespace platform
