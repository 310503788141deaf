#pragma once
// A backend for tests: forwards every call to a real backend (usually a PosixPlatform whose
// drive table holds only the test's own folders) and can, on top of it, limit a folder's
// capacity, fail chosen calls and shorten writes. One thread only.
#include <climits>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace platform {

class TestPlatform : public IPlatform {
public:
    enum class Call {
        CreateFile, ReadFile, WriteFile, SetFilePointer, FlushFileBuffers, CloseHandle, DeleteFile,
        FindFirstFile, FindNextFile, GetDiskFreeSpace, GetDiskFreeSpaceEx, GetDriveType,
        GetVolumeInformation, SetCurrentDirectory, OpenVolume, ReadVolume, LockVolume, RegSetValue,
        PinDriveRoot, DriveRootMounted, AdviseVolumeRead,
    };

    explicit TestPlatform(IPlatform& inner);

    // folder: a native path or a drive root. Files written under it count against `bytes`; a
    // write beyond writes the part that fits and then fails with ERROR_DISK_FULL; free space
    // asked for the folder or any path under it is what is left (total = bytes). Deleting a
    // file, or truncating it with CREATE_ALWAYS or TRUNCATE_EXISTING, gives its bytes back.
    void LimitCapacity(const std::string& folder, uint64_t bytes);
    // The nth call of op counted from now (1-based) and the next times-1 fail with error
    // (times -1: all from the nth on). A failed read or write transfers nothing, unless
    // PartialWrite names the same write: then its part is written before the failure.
    void FailCall(Call op, int nth, uint32_t error, int times = 1);
    // The nth WriteFile call from now passes only `bytes` of its count on; with error 0 it
    // then reports success with that smaller count, else it fails with error.
    void PartialWrite(int nth, uint32_t bytes, uint32_t error = 0);
    // Every ReadVolume that takes in any byte of [begin, end) fails with error from now on, as a
    // bad stretch of a disk does, whichever thread reads it and in whatever order.
    void FailVolumeReads(uint64_t begin, uint64_t end, uint32_t error);
    // Open handles the backend grants to ReserveOpenHandles (-1: whatever the real one grants);
    // 0 also turns delete-on-close off, as on a volume that cannot do it.
    void LimitOpenHandles(int count) { handleLimit_ = count; }
    // Whether files without a name may be used (CanDeleteOnClose), whatever the file system
    // under the test's folder would answer; nothing: ask it.
    void DropsOpenFiles(std::optional<bool> drops) { dropsOpenFiles_ = drops; }
    // Calls of op made through this object since it was made or Reset.
    [[nodiscard]] int CallCount(Call op) const;
    // The ranges given to AdviseVolumeRead since this object was made or Reset, in order.
    [[nodiscard]] std::vector<std::pair<uint64_t, uint64_t>> AdvisedVolumeReads() const;
    // Forgets counts, failures, partial writes and capacity limits (OnCall and the handle limit stay).
    void Reset();
    // The drive's erase risks are these from now on, not the inner backend's.
    void SetEraseRisks(char letter, std::vector<EraseRisk> risks);
    // Every open file says from now on that its data is stored as written (true) or compressed
    // (false); nothing: the inner backend answers again.
    void SetStoredAsWritten(std::optional<bool> asWritten);
    // Runs at every counted call, after it is counted and before it is carried out.
    std::function<void(Call)> OnCall;

    HANDLE CreateFile(const std::string& fileName, uint32_t desiredAccess, uint32_t shareMode,
                      uint32_t creationDisposition, uint32_t flagsAndAttributes) override;
    bool ReadFile(HANDLE file, void* buffer, uint32_t count, uint32_t& bytesRead) override;
    bool WriteFile(HANDLE file, const void* buffer, uint32_t count, uint32_t& bytesWritten) override;
    uint32_t SetFilePointer(HANDLE file, int32_t distanceLow, int32_t* distanceHigh, uint32_t moveMethod) override;
    bool FlushFileBuffers(HANDLE file) override;
    bool GetFileStoredAsWritten(HANDLE file, bool& asWritten) override;
    // An injected failure still closes the handle, so tests do not leak descriptors.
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
    // An injected failure gives DRIVE_UNKNOWN.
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
    struct Capacity {
        std::string Folder;  // native, canonical
        uint64_t Bytes = 0;
        uint64_t Used = 0;
    };
    struct FailureRule {
        Call Op;
        int First;
        int Last;
        uint32_t Error;
    };
    struct PartialRule {
        int Nth;
        uint32_t Bytes;
        uint32_t Error;
    };
    struct OpenHandle {
        std::string Name;    // as the caller gave it
        std::string Native;  // canonical native path
        bool DeleteOnClose = false;
    };

    class Locked;

    int Count(Call op);
    [[nodiscard]] std::optional<uint32_t> InjectedError(Call op, int n) const;
    bool Inject(const char* operation, const std::string& path, uint32_t error, int64_t offset = -1, int64_t length = -1);
    bool Forwarded(bool ok);
    [[nodiscard]] std::string Resolve(const std::string& path);
    [[nodiscard]] Capacity* LimitOf(const std::string& native);
    [[nodiscard]] int64_t PositionOf(HANDLE file);
    [[nodiscard]] std::string NameOf(HANDLE handle) const;
    bool WriteWithinCapacity(HANDLE file, const void* buffer, uint32_t count, uint32_t& bytesWritten);

    IPlatform& inner_;
    std::map<Call, int> counts_;
    std::vector<FailureRule> failures_;
    std::vector<PartialRule> partials_;
    std::vector<Capacity> limits_;
    std::map<std::string, uint64_t> charged_;  // bytes each file under a limit grew it by, by native path
    std::map<HANDLE, OpenHandle> handles_;
    // Counts, the advice and the failures of the double's own making may come from several
    // threads at once (volume reads do); the configuration is set while nothing runs.
    mutable std::mutex mutex_;
    // The latest failure of each thread, where the double made it rather than the inner backend.
    std::map<std::thread::id, FailureContext> own_;
    int handleLimit_ = -1;
    std::optional<bool> dropsOpenFiles_;
    std::map<char, std::vector<EraseRisk>> risks_;
    std::optional<bool> storedAsWritten_;
    struct VolumeFault {
        uint64_t Begin;
        uint64_t End;
        uint32_t Error;
    };
    std::vector<VolumeFault> volumeFaults_;
    std::vector<std::pair<uint64_t, uint64_t>> advisedReads_;
};

}  // namespace platform
