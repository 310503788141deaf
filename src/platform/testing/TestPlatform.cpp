/*
 * Wraps another IPlatform and forwards calls to it, while letting a test count calls, make chosen
 * ones fail, cut writes short, fail raw volume reads over byte ranges and cap how many bytes may
 * be written below a folder. Most operations first take a 1-based call number from Count and look
 * it up in the rules set by FailCall. A match records a per-thread FailureContext through Inject.
 * Otherwise the call is passed on, and Forwarded drops that context if the inner backend failed,
 * so LastFailure reports whichever failure happened last on the thread. Files opened through
 * CreateFile are remembered with their resolved path. Writes to files inside a limited folder are
 * charged to the most specific limit, and truncation, delete-on-close, deletion and renames give
 * the charge back or move it. Rules are numbered from the count at the moment they are set, so
 * they must be configured before the calls they target.
 */
#include "platform/testing/TestPlatform.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <thread>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Tells whether a resolved path is the folder itself or lies below it, comparing whole components:
// "/data/a" is within "/data" but "/database" is not, and a folder of "/" takes any absolute path.
bool PathWithin(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

// The inner backend is held by reference and must outlive this object; every real operation and
// the thread's last error go through it.
TestPlatform::TestPlatform(IPlatform& inner) : inner_(inner) {}

// Taking and releasing a lock may clear the thread's last error (on Windows it does): the
// error the caller is to see is put back afterwards.
class TestPlatform::Locked {
public:
    explicit Locked(const TestPlatform& platform)
        : inner_(platform.inner_), error_(inner_.GetLastError()), lock_(platform.mutex_) {}
    // The mutex is released first and the error restored last, so nothing done while unlocking can
    // overwrite the restored value.
    ~Locked() {
        lock_.unlock();
        inner_.SetLastError(error_);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    IPlatform& inner_;
    // Declared before lock_ so it is read before the mutex is taken, since members initialize in
    // declaration order; below lock_ it would save an error the locking may already have cleared.
    uint32_t error_;
    std::unique_lock<std::mutex> lock_;
};

// ---- configuration -----------------------------------------------------------------------------

void TestPlatform::LimitCapacity(const std::string& folder, uint64_t bytes) {
    // The folder is stored resolved, so later lookups compare it against paths resolved the same
    // way in CreateFile and the disk-space calls.
    const std::string native = Resolve(folder);
    // Setting a folder again replaces its old limit, and charges for files beneath it are dropped,
    // so the new limit starts with nothing used even for files already written there.
    limits_.erase(std::remove_if(limits_.begin(), limits_.end(), [&](const Capacity& c) { return c.Folder == native; }),
                  limits_.end());
    for (auto it = charged_.begin(); it != charged_.end();) {
        it = PathWithin(it->first, native) ? charged_.erase(it) : std::next(it);
    }
    limits_.push_back(Capacity{native, bytes, 0});
}

// Rules count from calls already made: with 3 CreateFile calls counted, nth 2 and times 1 give
// First = Last = 5, the second call from now. A negative times fails every call from then on, and
// times 0 fails none.
void TestPlatform::FailCall(Call op, int nth, uint32_t error, int times) {
    const int first = CallCount(op) + nth;
    failures_.push_back(FailureRule{op, first, times < 0 ? INT_MAX : first + times - 1, error});
}

// Like FailCall, nth is relative to the WriteFile calls counted so far, and only the one call
// whose number equals Nth is cut short.
void TestPlatform::PartialWrite(int nth, uint32_t bytes, uint32_t error) {
    partials_.push_back(PartialRule{CallCount(Call::WriteFile) + nth, bytes, error});
}

// Each fault covers the half-open byte range [begin, end) of any volume read through ReadVolume.
void TestPlatform::FailVolumeReads(uint64_t begin, uint64_t end, uint32_t error) {
    volumeFaults_.push_back(VolumeFault{begin, end, error});
}

// Letters are stored upper-case so GetEraseRisks matches either case; an empty list still
// overrides the inner backend and reports no risks.
void TestPlatform::SetEraseRisks(char letter, std::vector<EraseRisk> risks) {
    risks_[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = std::move(risks);
}

// With a value, GetFileStoredAsWritten reports it in place of the inner answer; nullopt brings
// back the inner answer.
void TestPlatform::SetStoredAsWritten(std::optional<bool> asWritten) { storedAsWritten_ = asWritten; }

// Returns a copy taken under the lock, so the caller can read it while other threads keep
// advising.
std::vector<std::pair<uint64_t, uint64_t>> TestPlatform::AdvisedVolumeReads() const {
    const Locked lock(*this);
    return advisedReads_;
}

// Zero for a call never made. The lock is taken here, so this must not run while a Locked is alive
// on the same thread, as the mutex is not recursive.
int TestPlatform::CallCount(Call op) const {
    const Locked lock(*this);
    auto it = counts_.find(op);
    return it == counts_.end() ? 0 : it->second;
}

// Counts restart at zero, so rules set afterwards count from the next call. Open handles,
// erase-risk tables and the stored-as-written override are kept.
void TestPlatform::Reset() {
    const Locked lock(*this);
    counts_.clear();
    failures_.clear();
    partials_.clear();
    limits_.clear();
    charged_.clear();
    volumeFaults_.clear();
    advisedReads_.clear();
    own_.clear();
}

// ---- helpers -----------------------------------------------------------------------------------

int TestPlatform::Count(Call op) {
    // Receives the 1-based number of this call of op, the value that failure and partial rules are
    // matched against.
    int n;
    {
        const Locked lock(*this);
        n = ++counts_[op];
    }
    // OnCall runs after the lock is released, so a callback can call CallCount or add rules
    // without deadlocking on the mutex.
    if (OnCall) OnCall(op);
    return n;
}

// Rules are checked in the order they were added, and the first whose range holds n gives the
// error; overlapping rules never combine.
std::optional<uint32_t> TestPlatform::InjectedError(Call op, int n) const {
    for (const FailureRule& rule : failures_)
        if (rule.Op == op && n >= rule.First && n <= rule.Last) return rule.Error;
    return std::nullopt;
}

// Always returns false so callers can return its result as their failure. The context is keyed by
// the calling thread, so each thread sees only its own injected failures.
bool TestPlatform::Inject(const char* operation, const std::string& path, uint32_t error, int64_t offset, int64_t length) {
    {
        const Locked lock(*this);
        own_[std::this_thread::get_id()] = FailureContext{operation, path, offset, length, error};
    }
    // Set after the Locked above is gone, because its destructor restores the error seen before
    // locking and would otherwise overwrite this one.
    inner_.SetLastError(error);
    return false;
}

// Success keeps any context this thread already has; on failure the injected one is discarded so
// LastFailure falls through to the inner backend.
bool TestPlatform::Forwarded(bool ok) {
    if (!ok) {
        // The inner backend's context is the latest now.
        const Locked lock(*this);
        own_.erase(std::this_thread::get_id());
    }
    return ok;
}

// Turns a drive-letter path into the native form used as the key for limits and charges. Example:
// with drive C mounted at "/mnt/c", "c:\data\x" becomes "/mnt/c" + "/" + "/data/x" before
// canonicalization.
std::string TestPlatform::Resolve(const std::string& path) {
    std::string native = path;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        // The loop does not stop at a match, so if several entries share a letter the last one
        // wins.
        for (const DriveEntry& d : inner_.GetDriveTable()) {
            if (d.Letter != letter) continue;
            std::string rest = path.substr(2);
            std::replace(rest.begin(), rest.end(), '\\', '/');
            native = d.MountPoint + "/" + rest;
        }
    }
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(fs::absolute(native, ec), ec);
    // If either filesystem call reports an error, the unnormalized text is kept.
    std::string text = ec ? native : canonical.generic_string();  // "/" on every system
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Picks the limit with the longest folder that holds the path: with limits on "/a" and "/a/b",
// "/a/b/c" is charged to "/a/b". Returns null when no limit applies.
TestPlatform::Capacity* TestPlatform::LimitOf(const std::string& native) {
    Capacity* best = nullptr;
    for (Capacity& c : limits_)
        if (PathWithin(native, c.Folder) && (best == nullptr || c.Folder.size() > best->Folder.size())) best = &c;
    return best;
}

// Reads the position by moving zero bytes from the current one. INVALID_SET_FILE_POINTER can be a
// real low half, so only a nonzero last error marks failure, which gives -1.
int64_t TestPlatform::PositionOf(HANDLE file) {
    int32_t high = 0;
    const uint32_t low = inner_.SetFilePointer(file, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && inner_.GetLastError() != ERROR_SUCCESS) return -1;
    // high goes through uint32_t first so a negative value is not sign-extended over the low half.
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

// Empty for handles not opened through CreateFile or OpenVolume.
std::string TestPlatform::NameOf(HANDLE handle) const {
    auto it = handles_.find(handle);
    return it == handles_.end() ? std::string() : it->second.Name;
}

// Writes only as many bytes as keep the file's growth within what its limit has left, charges that
// growth to both the limit and the file, and reports ERROR_DISK_FULL for the rest.
bool TestPlatform::WriteWithinCapacity(HANDLE file, const void* buffer, uint32_t count, uint32_t& bytesWritten) {
    bytesWritten = 0;
    auto h = handles_.find(file);
    Capacity* limit = h == handles_.end() ? nullptr : LimitOf(h->second.Native);
    if (limit == nullptr) return Forwarded(inner_.WriteFile(file, buffer, count, bytesWritten));

    const std::string& native = h->second.Native;
    const int64_t position = PositionOf(file);
    // When the position cannot be read, the write is passed on with no limit.
    if (position < 0) return Forwarded(inner_.WriteFile(file, buffer, count, bytesWritten));
    std::error_code ec;
    const uint64_t sizeBefore = fs::file_size(native, ec);
    // If the size cannot be read, the current position is used as the size.
    const uint64_t size = ec ? static_cast<uint64_t>(position) : sizeBefore;

    // The file may grow as far as its size plus what is left of the capacity.
    const uint64_t left = limit->Bytes > limit->Used ? limit->Bytes - limit->Used : 0;
    // Example: Bytes 100, Used 90, size 50, position 50 and count 30 give left 10, roomEnd 60 and
    // fits 10. The write returns 10 bytes, Used becomes 100, and ERROR_DISK_FULL follows.
    // Overwriting inside the file at position 0 with count 30 fits fully and charges nothing.
    const uint64_t roomEnd = size + left;
    const uint64_t pos = static_cast<uint64_t>(position);
    const uint32_t fits = pos >= roomEnd ? 0 : static_cast<uint32_t>(std::min<uint64_t>(count, roomEnd - pos));

    bool ok = true;
    if (fits > 0) ok = inner_.WriteFile(file, buffer, fits, bytesWritten);
    // Only bytes past the old end are charged, and they are charged even when the inner write
    // fails, as far as bytesWritten went.
    if (pos + bytesWritten > size) {
        const uint64_t growth = pos + bytesWritten - size;
        limit->Used += growth;
        charged_[native] += growth;
    }
    if (!ok) return Forwarded(false);
    // When fits is zero the inner call is skipped, bytesWritten stays 0, and the full count is
    // reported as not written.
    if (fits < count) return Inject("WriteFile", h->second.Name, ERROR_DISK_FULL, position, count);
    return true;
}

// ---- files ---------------------------------------------------------------------------------------

HANDLE TestPlatform::CreateFile(const std::string& fileName, uint32_t desiredAccess, uint32_t shareMode,
                                uint32_t creationDisposition, uint32_t flagsAndAttributes) {
    // An injected error returns before the inner call, so no file is opened or created.
    const int n = Count(Call::CreateFile);
    if (auto error = InjectedError(Call::CreateFile, n)) {
        Inject("CreateFile", fileName, *error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = inner_.CreateFile(fileName, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
    if (handle == INVALID_HANDLE_VALUE) {
        Forwarded(false);
        return handle;
    }
    // Each opened handle keeps the name it was given and its resolved path; the path is the key
    // used for charges.
    const std::string native = Resolve(fileName);
    handles_[handle] = OpenHandle{fileName, native, (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0};
    if (creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING) {
        // The file is empty again: what it was charged comes back.
        if (auto c = charged_.find(native); c != charged_.end()) {
            if (Capacity* limit = LimitOf(native)) limit->Used -= std::min(limit->Used, c->second);
            charged_.erase(c);
        }
    }
    return handle;
}

bool TestPlatform::ReadFile(HANDLE file, void* buffer, uint32_t count, uint32_t& bytesRead) {
    const int n = Count(Call::ReadFile);
    if (auto error = InjectedError(Call::ReadFile, n)) {
        bytesRead = 0;
        // The context carries the position and count the read would have used; bytesRead is 0
        // because nothing is read.
        return Inject("ReadFile", NameOf(file), *error, PositionOf(file), count);
    }
    return Forwarded(inner_.ReadFile(file, buffer, count, bytesRead));
}

bool TestPlatform::WriteFile(HANDLE file, const void* buffer, uint32_t count, uint32_t& bytesWritten) {
    const int n = Count(Call::WriteFile);
    const std::optional<uint32_t> error = InjectedError(Call::WriteFile, n);
    // A partial rule for this call number takes priority over the plain failure-rule path below.
    auto partial = std::find_if(partials_.begin(), partials_.end(), [&](const PartialRule& p) { return p.Nth == n; });
    bytesWritten = 0;
    if (partial == partials_.end()) {
        // Without a partial rule, an injected error writes nothing.
        if (error) return Inject("WriteFile", NameOf(file), *error, PositionOf(file), count);
        return WriteWithinCapacity(file, buffer, count, bytesWritten);
    }
    // Taken before the write moves the position, so the reported offset is where the short write
    // began.
    const int64_t position = PositionOf(file);
    // The partial rule's own error comes first. ERROR_SUCCESS in it lets a failure rule for the
    // same call supply the error, and with neither the call succeeds with fewer bytes written than
    // asked.
    const uint32_t finalError = partial->Error != ERROR_SUCCESS ? partial->Error : error.value_or(ERROR_SUCCESS);
    // A capacity shortfall or inner failure inside the shortened write is returned as is, ahead of
    // the partial rule's error.
    if (!WriteWithinCapacity(file, buffer, std::min(count, partial->Bytes), bytesWritten)) return false;
    if (finalError != ERROR_SUCCESS) return Inject("WriteFile", NameOf(file), finalError, position, count);
    return true;
}

uint32_t TestPlatform::SetFilePointer(HANDLE file, int32_t distanceLow, int32_t* distanceHigh, uint32_t moveMethod) {
    const int n = Count(Call::SetFilePointer);
    if (auto error = InjectedError(Call::SetFilePointer, n)) {
        Inject("SetFilePointer", NameOf(file), *error);
        return INVALID_SET_FILE_POINTER;
    }
    const uint32_t result = inner_.SetFilePointer(file, distanceLow, distanceHigh, moveMethod);
    // The same ambiguity rule as in PositionOf decides whether the inner call failed.
    Forwarded(!(result == INVALID_SET_FILE_POINTER && inner_.GetLastError() != ERROR_SUCCESS));
    return result;
}

bool TestPlatform::GetFileStoredAsWritten(HANDLE file, bool& asWritten) {
    // Not counted and never injected; the override applies only after the inner call succeeds.
    if (!Forwarded(inner_.GetFileStoredAsWritten(file, asWritten))) return false;
    if (storedAsWritten_) asWritten = *storedAsWritten_;
    return true;
}

bool TestPlatform::FlushFileBuffers(HANDLE file) {
    const int n = Count(Call::FlushFileBuffers);
    if (auto error = InjectedError(Call::FlushFileBuffers, n)) return Inject("FlushFileBuffers", NameOf(file), *error);
    return Forwarded(inner_.FlushFileBuffers(file));
}

bool TestPlatform::CloseHandle(HANDLE handle) {
    const int n = Count(Call::CloseHandle);
    // Taken before the handle is forgotten, so an injected error can still name the file.
    const std::string name = NameOf(handle);
    if (auto h = handles_.find(handle); h != handles_.end() && h->second.DeleteOnClose) {
        // The file goes with its last handle: what it was charged comes back.
        if (auto c = charged_.find(h->second.Native); c != charged_.end()) {
            if (Capacity* limit = LimitOf(h->second.Native)) limit->Used -= std::min(limit->Used, c->second);
            charged_.erase(c);
        }
    }
    handles_.erase(handle);
    // The inner close runs and the handle is forgotten even when a failure is injected for this
    // call; the injected error then replaces the result.
    const bool ok = Forwarded(inner_.CloseHandle(handle));
    if (auto error = InjectedError(Call::CloseHandle, n)) return Inject("CloseHandle", name, *error);
    return ok;
}

bool TestPlatform::DeleteFile(const std::string& fileName) {
    const int n = Count(Call::DeleteFile);
    if (auto error = InjectedError(Call::DeleteFile, n)) return Inject("DeleteFile", fileName, *error);
    // Resolved before the delete, while the file still exists, as it was when opened.
    const std::string native = Resolve(fileName);
    // The charge is returned only when the inner delete succeeds.
    if (!Forwarded(inner_.DeleteFile(fileName))) return false;
    if (auto c = charged_.find(native); c != charged_.end()) {
        if (Capacity* limit = LimitOf(native)) limit->Used -= std::min(limit->Used, c->second);
        charged_.erase(c);
    }
    return true;
}

bool TestPlatform::RenameFile(const std::string& from, const std::string& to, bool replaceExisting) {
    // Not counted, so FailCall cannot target renames.
    const std::string source = Resolve(from), target = Resolve(to);
    if (!Forwarded(inner_.RenameFile(from, to, replaceExisting))) return false;
    // A file the new name replaced is gone, and so is what it was charged.
    if (auto replaced = charged_.find(target); replaced != charged_.end() && target != source) {
        if (Capacity* limit = LimitOf(target)) limit->Used -= std::min(limit->Used, replaced->second);
        charged_.erase(replaced);
    }
    // The bytes a limited folder counts go with the file to its new name.
    if (auto c = charged_.find(source); c != charged_.end()) {
        const uint64_t bytes = c->second;
        charged_.erase(c);
        charged_[target] += bytes;
    }
    return true;
}

HANDLE TestPlatform::FindFirstFile(const std::string& pattern, FindData& data) {
    const int n = Count(Call::FindFirstFile);
    if (auto error = InjectedError(Call::FindFirstFile, n)) {
        Inject("FindFirstFile", pattern, *error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE find = inner_.FindFirstFile(pattern, data);
    // Success is judged by the returned handle alone.
    Forwarded(find != INVALID_HANDLE_VALUE);
    return find;
}

bool TestPlatform::FindNextFile(HANDLE find, FindData& data) {
    const int n = Count(Call::FindNextFile);
    // No name is known for a search handle, so the context carries an empty path.
    if (auto error = InjectedError(Call::FindNextFile, n)) return Inject("FindNextFile", "", *error);
    return Forwarded(inner_.FindNextFile(find, data));
}

bool TestPlatform::FindClose(HANDLE find) { return Forwarded(inner_.FindClose(find)); }

// ---- volumes and drives ----------------------------------------------------------------------

bool TestPlatform::GetDiskFreeSpace(const std::string& root, uint32_t& sectorsPerCluster, uint32_t& bytesPerSector,
                                    uint32_t& numberOfFreeClusters, uint32_t& totalNumberOfClusters) {
    const int n = Count(Call::GetDiskFreeSpace);
    if (auto error = InjectedError(Call::GetDiskFreeSpace, n)) return Inject("GetDiskFreeSpace", root, *error);
    if (!Forwarded(inner_.GetDiskFreeSpace(root, sectorsPerCluster, bytesPerSector, numberOfFreeClusters,
                                           totalNumberOfClusters)))
        return false;
    // Inside a limited folder the inner figures are replaced by the limit's. Example: 8 sectors of
    // 512 bytes make a 4096-byte cluster, and Bytes 1,000,000 with Used 200,000 give 195 free and
    // 244 total clusters.
    if (const Capacity* limit = LimitOf(Resolve(root))) {
        // At least 1, so a backend reporting zero sizes cannot cause a division by zero.
        const uint64_t cluster = std::max<uint64_t>(1, static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector);
        const uint64_t left = limit->Bytes > limit->Used ? limit->Bytes - limit->Used : 0;
        // Clamped because the 32-bit out parameters cannot hold larger counts.
        numberOfFreeClusters = static_cast<uint32_t>(std::min<uint64_t>(left / cluster, UINT32_MAX));
        totalNumberOfClusters = static_cast<uint32_t>(std::min<uint64_t>(limit->Bytes / cluster, UINT32_MAX));
    }
    return true;
}

bool TestPlatform::GetDiskFreeSpaceEx(const std::string& root, uint64_t& freeBytesAvailableToCaller,
                                      uint64_t& totalNumberOfBytes, uint64_t& totalNumberOfFreeBytes) {
    const int n = Count(Call::GetDiskFreeSpaceEx);
    if (auto error = InjectedError(Call::GetDiskFreeSpaceEx, n)) return Inject("GetDiskFreeSpaceEx", root, *error);
    if (!Forwarded(inner_.GetDiskFreeSpaceEx(root, freeBytesAvailableToCaller, totalNumberOfBytes, totalNumberOfFreeBytes)))
        return false;
    // Both free-byte figures become the limit's remainder and the total becomes the limit itself,
    // whatever the real volume reports.
    if (const Capacity* limit = LimitOf(Resolve(root))) {
        const uint64_t left = limit->Bytes > limit->Used ? limit->Bytes - limit->Used : 0;
        freeBytesAvailableToCaller = left;
        totalNumberOfFreeBytes = left;
        totalNumberOfBytes = limit->Bytes;
    }
    return true;
}

uint32_t TestPlatform::GetDriveType(const std::string& root) {
    const int n = Count(Call::GetDriveType);
    if (auto error = InjectedError(Call::GetDriveType, n)) {
        Inject("GetDriveType", root, *error);
        return DRIVE_UNKNOWN;
    }
    // Not passed through Forwarded, because the result is a drive type rather than success or
    // failure, so the thread's context is left alone.
    return inner_.GetDriveType(root);
}

bool TestPlatform::GetVolumeInformation(const std::string& root, VolumeInformation& info) {
    const int n = Count(Call::GetVolumeInformation);
    if (auto error = InjectedError(Call::GetVolumeInformation, n)) return Inject("GetVolumeInformation", root, *error);
    return Forwarded(inner_.GetVolumeInformation(root, info));
}

uint32_t TestPlatform::GetLogicalDrives() { return inner_.GetLogicalDrives(); }

std::vector<DriveEntry> TestPlatform::GetDriveTable() { return inner_.GetDriveTable(); }

char TestPlatform::DriveOfPath(const std::string& path) { return inner_.DriveOfPath(path); }

void TestPlatform::RefreshDriveTable() { inner_.RefreshDriveTable(); }

char TestPlatform::DriveOfMountPoint(const std::string& path) { return inner_.DriveOfMountPoint(path); }

bool TestPlatform::CheckFolderWritable(const std::string& folder) { return Forwarded(inner_.CheckFolderWritable(folder)); }

bool TestPlatform::CanDeleteOnClose(const std::string& folder) {
    // A handle limit of zero gives false outright. Otherwise dropsOpenFiles_, when set, replaces
    // the inner answer.
    return handleLimit_ != 0 && (dropsOpenFiles_ ? *dropsOpenFiles_ : inner_.CanDeleteOnClose(folder));
}

uint32_t TestPlatform::ReserveOpenHandles(uint32_t wanted) {
    const uint32_t granted = inner_.ReserveOpenHandles(wanted);
    // A negative limit leaves the inner grant as is; otherwise the grant is capped at the limit.
    return handleLimit_ < 0 ? granted : std::min<uint32_t>(granted, static_cast<uint32_t>(handleLimit_));
}

bool TestPlatform::GetEraseRisks(char letter, std::vector<EraseRisk>& risks) {
    // A table set through SetEraseRisks wins over the inner backend and counts as success.
    if (auto own = risks_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))); own != risks_.end()) {
        risks = own->second;
        return true;
    }
    return Forwarded(inner_.GetEraseRisks(letter, risks));
}

bool TestPlatform::GetVolumeIdentity(const std::string& root, VolumeIdentity& identity) {
    return Forwarded(inner_.GetVolumeIdentity(root, identity));
}

bool TestPlatform::PinDriveRoot(char letter, VolumeIdentity& identity) {
    const int n = Count(Call::PinDriveRoot);
    if (auto error = InjectedError(Call::PinDriveRoot, n))
        return Inject("PinDriveRoot", std::string(1, letter) + ":\\", *error);
    return Forwarded(inner_.PinDriveRoot(letter, identity));
}

bool TestPlatform::UnpinDriveRoot(char letter) { return Forwarded(inner_.UnpinDriveRoot(letter)); }

bool TestPlatform::DriveRootMounted(char letter) {
    const int n = Count(Call::DriveRootMounted);
    if (auto error = InjectedError(Call::DriveRootMounted, n))
        return Inject("DriveRootMounted", std::string(1, letter) + ":\\", *error);
    return Forwarded(inner_.DriveRootMounted(letter));
}

std::string TestPlatform::GetCurrentDirectory() { return inner_.GetCurrentDirectory(); }

bool TestPlatform::SetCurrentDirectory(const std::string& path) {
    const int n = Count(Call::SetCurrentDirectory);
    if (auto error = InjectedError(Call::SetCurrentDirectory, n)) return Inject("SetCurrentDirectory", path, *error);
    return Forwarded(inner_.SetCurrentDirectory(path));
}

uint32_t TestPlatform::SetErrorMode(uint32_t mode) { return inner_.SetErrorMode(mode); }

// ---- last error ----------------------------------------------------------------------------------

uint32_t TestPlatform::GetLastError() { return inner_.GetLastError(); }

void TestPlatform::SetLastError(uint32_t code) { inner_.SetLastError(code); }

FailureContext TestPlatform::LastFailure() {
    {
        // The injected context for this thread wins. The lock is dropped before the inner backend
        // is asked, so that call runs unlocked.
        const Locked lock(*this);
        auto own = own_.find(std::this_thread::get_id());
        if (own != own_.end()) return own->second;
    }
    return inner_.LastFailure();
}

// ---- registry ------------------------------------------------------------------------------------

bool TestPlatform::RegCreateKey(RegRoot root, const std::string& key) { return Forwarded(inner_.RegCreateKey(root, key)); }

std::optional<RegValue> TestPlatform::RegQueryValue(RegRoot root, const std::string& key, const std::string& name) {
    auto value = inner_.RegQueryValue(root, key, name);
    // An absent value counts as a failed call.
    Forwarded(value.has_value());
    return value;
}

bool TestPlatform::RegSetValue(RegRoot root, const std::string& key, const std::string& name, const RegValue& value) {
    const int n = Count(Call::RegSetValue);
    // The context names the value as the key, a backslash, and the value name.
    if (auto error = InjectedError(Call::RegSetValue, n)) return Inject("RegSetValue", key + "\\" + name, *error);
    return Forwarded(inner_.RegSetValue(root, key, name, value));
}

bool TestPlatform::RegDeleteValue(RegRoot root, const std::string& key, const std::string& name) {
    return Forwarded(inner_.RegDeleteValue(root, key, name));
}

bool TestPlatform::RegFlushKey(RegRoot root, const std::string& key) { return Forwarded(inner_.RegFlushKey(root, key)); }

std::string TestPlatform::ProcessTag() { return inner_.ProcessTag(); }

bool TestPlatform::ProcessAlive(const std::string& tag) { return inner_.ProcessAlive(tag); }

bool TestPlatform::LockSharedSetting(const std::string& name) { return Forwarded(inner_.LockSharedSetting(name)); }

void TestPlatform::UnlockSharedSetting(const std::string& name) { inner_.UnlockSharedSetting(name); }

bool TestPlatform::ShellOpen(const std::string& target) { return Forwarded(inner_.ShellOpen(target)); }

// ---- raw volumes -------------------------------------------------------------------------------

HANDLE TestPlatform::OpenVolume(const std::string& device) {
    const int n = Count(Call::OpenVolume);
    if (auto error = InjectedError(Call::OpenVolume, n)) {
        Inject("OpenVolume", device, *error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE volume = inner_.OpenVolume(device);
    // Volumes are recorded by device name only, so failures on them can be named through NameOf.
    if (Forwarded(volume != INVALID_HANDLE_VALUE)) handles_[volume] = OpenHandle{device, {}};
    return volume;
}

bool TestPlatform::ReadVolume(HANDLE volume, uint64_t position, void* buffer, uint32_t count, uint32_t& bytesRead) {
    const int n = Count(Call::ReadVolume);
    if (auto error = InjectedError(Call::ReadVolume, n)) {
        bytesRead = 0;
        return Inject("ReadVolume", NameOf(volume), *error, static_cast<int64_t>(position), count);
    }
    // Injected call rules are checked before byte-range faults. Ranges are half-open: a fault on
    // [100, 200) fails a 100-byte read at 150, while a read starting at 200 goes through.
    for (const VolumeFault& fault : volumeFaults_) {
        if (position < fault.End && fault.Begin < position + count) {
            bytesRead = 0;
            return Inject("ReadVolume", NameOf(volume), fault.Error, static_cast<int64_t>(position), count);
        }
    }
    return Forwarded(inner_.ReadVolume(volume, position, buffer, count, bytesRead));
}

void TestPlatform::AdviseVolumeRead(HANDLE volume, uint64_t position, uint64_t length) {
    // Counted, though no failure rule is checked. The range is recorded in call order before the
    // inner call.
    Count(Call::AdviseVolumeRead);
    {
        const Locked lock(*this);
        advisedReads_.emplace_back(position, length);
    }
    inner_.AdviseVolumeRead(volume, position, length);
}

bool TestPlatform::LockVolume(HANDLE volume) {
    const int n = Count(Call::LockVolume);
    if (auto error = InjectedError(Call::LockVolume, n)) return Inject("LockVolume", NameOf(volume), *error);
    return Forwarded(inner_.LockVolume(volume));
}

// Unlocking, like the size queries below, is not counted and cannot be made to fail here.
bool TestPlatform::UnlockVolume(HANDLE volume) { return Forwarded(inner_.UnlockVolume(volume)); }

bool TestPlatform::GetVolumeSectorSize(HANDLE volume, uint32_t& bytes) {
    return Forwarded(inner_.GetVolumeSectorSize(volume, bytes));
}

bool TestPlatform::GetVolumeByteSize(HANDLE volume, uint64_t& bytes) {
    return Forwarded(inner_.GetVolumeByteSize(volume, bytes));
}

}  // namespace platform
