#include "engine/SpaceEraser.h"

#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

using platform::INVALID_HANDLE_VALUE;

std::string TempFileExtension = ".TMP";
int32_t SavedLowDiskSpaceValue = 0;

namespace {
const char* const FileSystemKey = "System\\CurrentControlSet\\Control\\FileSystem";
const char* const LowDiskSpaceValue = "DisableLowDiskSpaceBroadcast";
// Where the value found before the first run is kept, and which runs have the switch turned.
const char* const OwnKey = "Software\\Ferrovane\\Ferrovane";
const char* const SavedValue = "SavedLowDiskSpaceBroadcast";
const char* const RunsValue = "LowDiskSpaceBroadcastRuns";

std::optional<uint32_t> DwordOf(const std::optional<platform::RegValue>& Value) {
    if (!Value || Value->Type != platform::REG_DWORD || Value->Data.size() != 4) return std::nullopt;
    return static_cast<uint32_t>(Value->Data[0]) | static_cast<uint32_t>(Value->Data[1]) << 8 |
           static_cast<uint32_t>(Value->Data[2]) << 16 | static_cast<uint32_t>(Value->Data[3]) << 24;
}

platform::RegValue StringValue(const std::vector<std::string>& Tags) {
    std::string text;
    for (const std::string& tag : Tags) text += (text.empty() ? "" : ";") + tag;
    return {platform::REG_SZ, std::vector<uint8_t>(text.begin(), text.end())};
}

platform::RegValue DwordValue(uint32_t Value) {
    return {platform::REG_DWORD,
            {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8), static_cast<uint8_t>(Value >> 16),
             static_cast<uint8_t>(Value >> 24)}};
}

// Names the drive root, not the last piece, in a failure of the drive as a whole.
class TFailureSubject {
public:
    TFailureSubject(std::string& Subject, const std::string& Value) : Subject_(Subject) { Subject_ = Value; }
    ~TFailureSubject() { Subject_.clear(); }
    TFailureSubject(const TFailureSubject&) = delete;
    TFailureSubject& operator=(const TFailureSubject&) = delete;

private:
    std::string& Subject_;
};
}  // namespace

TPiecePlan PlanPieces(int64_t FreeSpace, int64_t PieceSize) {
    TPiecePlan plan;
    plan.PieceSize = PieceSize;
    plan.PieceCount = static_cast<int32_t>(FreeSpace / PieceSize + 1);
    plan.LastPieceSize = FreeSpace % PieceSize;
    return plan;
}

TCustomSpaceEraser::TCustomSpaceEraser(void* Owner) : TEraser(Owner) {
    FEraserKind = ekFreeSpace;
    RandomizeFromClock();
    SwitchLowDiskSpaceBroadcast(true);
}

TCustomSpaceEraser::~TCustomSpaceEraser() { SwitchLowDiskSpaceBroadcast(false); }

// The switch is the machine's, shared by every run on it, and a run may end without cleaning up
// (killed, a power cut). So the value found before the first run is kept in our own key, written
// to disk before the switch is turned, beside the runs that have it turned; whoever comes next
// and finds no run of that list alive puts the kept value back. The last of overlapping runs puts
// it back too, never an earlier one, and none takes "off" for the value to keep.
namespace {
std::mutex g_instancesMutex;
int g_instances = 0;
bool g_switched = false;  // whether this process turned the switch
}  // namespace

void TCustomSpaceEraser::MendLowDiskSpaceBroadcast() {
    {
        std::lock_guard instancesLock(g_instancesMutex);
        if (g_instances > 0) return;  // this process's own run has it turned
    }
    SwitchLowDiskSpaceBroadcast(false, true);
}

void TCustomSpaceEraser::SwitchLowDiskSpaceBroadcast(bool Disable) { SwitchLowDiskSpaceBroadcast(Disable, false); }

void TCustomSpaceEraser::SwitchLowDiskSpaceBroadcast(bool Disable, bool MendOnly) {
    std::lock_guard instancesLock(g_instancesMutex);
    // One process, one run in the list, however many erasers it makes.
    if (!MendOnly && (Disable ? g_instances++ > 0 : --g_instances > 0)) return;
    bool& switched = g_switched;
    // The notification is a nicety: no right to write the setting is no reason to complain.
    try {
        auto& system = platform::Platform();
        const auto root = platform::RegRoot::LocalMachine;
        if (!system.LockSharedSetting(LowDiskSpaceValue)) return;
        struct Unlock {
            platform::IPlatform& System;
            ~Unlock() { System.UnlockSharedSetting(LowDiskSpaceValue); }
        } unlock{system};
        if (!system.RegCreateKey(root, FileSystemKey) || !system.RegCreateKey(root, OwnKey)) return;

        const std::string me = system.ProcessTag();
        std::vector<std::string> runs;
        if (const auto list = system.RegQueryValue(root, OwnKey, RunsValue); list && list->Type == platform::REG_SZ) {
            std::string text(list->Data.begin(), list->Data.end());
            text = text.substr(0, text.find('\0'));
            for (size_t at = 0; at < text.size();) {
                const size_t end = std::min(text.find(';', at), text.size());
                const std::string tag = text.substr(at, end - at);
                if (!tag.empty() && tag != me && system.ProcessAlive(tag)) runs.push_back(tag);
                at = end + 1;
            }
        }
        const auto kept = system.RegQueryValue(root, OwnKey, SavedValue);
        const auto restore = [&](const std::optional<platform::RegValue>& value) {
            const uint32_t old = DwordOf(value).value_or(0);
            SavedLowDiskSpaceValue = static_cast<int32_t>(old);
            if (old != 0)
                (void)system.RegSetValue(root, FileSystemKey, LowDiskSpaceValue, DwordValue(old));
            else
                (void)system.RegDeleteValue(root, FileSystemKey, LowDiskSpaceValue);
            (void)system.RegDeleteValue(root, OwnKey, SavedValue);
            (void)system.RegDeleteValue(root, OwnKey, RunsValue);
            (void)system.RegFlushKey(root, FileSystemKey);
            (void)system.RegFlushKey(root, OwnKey);
        };
        if (MendOnly) {
            if (kept && runs.empty()) restore(kept);
            return;
        }
        if (!Disable) {
            const bool ours = switched;
            switched = false;
            if (!ours && !kept) return;  // never turned, by us or a run that is gone
            if (runs.empty()) {
                restore(kept ? kept : std::optional(DwordValue(static_cast<uint32_t>(SavedLowDiskSpaceValue))));
            } else {
                (void)system.RegSetValue(root, OwnKey, RunsValue, StringValue(runs));
                (void)system.RegFlushKey(root, OwnKey);
            }
            return;
        }
        // A run that ended without cleaning up left the switch turned: its kept value goes back first.
        if (kept && runs.empty()) restore(kept);
        if (!kept || runs.empty()) {
            const auto value = system.RegQueryValue(root, FileSystemKey, LowDiskSpaceValue);
            SavedLowDiskSpaceValue = static_cast<int32_t>(DwordOf(value).value_or(0));
            // Kept on disk before the switch is turned, or nothing is turned.
            if (!system.RegSetValue(root, OwnKey, SavedValue, DwordValue(static_cast<uint32_t>(SavedLowDiskSpaceValue))) ||
                !system.RegFlushKey(root, OwnKey))
                return;
        } else {
            SavedLowDiskSpaceValue = static_cast<int32_t>(DwordOf(kept).value_or(0));
        }
        runs.push_back(me);
        if (!system.RegSetValue(root, OwnKey, RunsValue, StringValue(runs)) || !system.RegFlushKey(root, OwnKey)) return;
        switched = true;
        (void)system.RegSetValue(root, FileSystemKey, LowDiskSpaceValue, DwordValue(0xFFFFFFFFu));
        (void)system.RegFlushKey(root, FileSystemKey);
    } catch (...) {
    }
}

int64_t TCustomSpaceEraser::TotalWipeSize() const {
    return WipeMethod() != nullptr ? WipeMethod()->TotalPassCount() * FFreeSpace : 0;
}

std::string TCustomSpaceEraser::GetDescription() const {
    std::string text = std::string("free space on drive ") + FDrive + ": ";
    if (!FileName().empty()) text += "(temporary file " + FileName() + ")";
    return text;
}

bool TCustomSpaceEraser::FileFound(const std::string& Name) {
    auto& system = platform::Platform();
    platform::FindData data;
    const platform::HANDLE find = system.FindFirstFile(Name, data);
    if (find == INVALID_HANDLE_VALUE) return false;
    system.FindClose(find);
    return true;
}

std::string TCustomSpaceEraser::UniqueTempFileName(const std::string& Folder, const std::string& Extension) {
    std::string name;
    do {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08X", RandomBelow(0x7FFFFFFFu));
        name = Folder + digits + Extension;
    } while (FileFound(name));
    return name;
}

int64_t TCustomSpaceEraser::GetFreeSpace(const std::string& Root) {
    uint64_t available = 0, total = 0, totalFree = 0;
    if (!platform::Platform().GetDiskFreeSpaceEx(Root, available, total, totalFree)) return -1;
    constexpr uint64_t largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(available < largest ? available : largest);
}

bool TCustomSpaceEraser::WipeFreeSpace(char Drive) {
    FStoppedShortWith = -1;
    if (!BeginErase()) return false;
    FDrive = Drive;
    const std::string root = std::string(1, Drive) + ":\\";
    {
        TFailureSubject subject(FFailureSubject, root);
        if (!FileIO().CheckDrive(Drive)) return false;
    }
    FFreeSpace = GetFreeSpace(root);
    if (FFreeSpace < 0) {
        auto& system = platform::Platform();
        FLastFailure = TEraseFailure{IOEDriveNotReady, static_cast<int32_t>(system.GetLastError()), root,
                                     system.LastFailure(), {}};
        return false;
    }
    if (OnSpaceWipeStart) OnSpaceWipeStart(this, FDrive, FFreeSpace);
    if (FFreeSpace == 0) return true;

    const TPiecePlan plan = PlanPieces(FFreeSpace, FPieceLimit);
    FPieceCount = plan.PieceCount;
    FLastPieceSize = plan.LastPieceSize;
    FProgress = 0;
    // Pieces that vanish with the process leave nothing behind, whatever ends it. Each must stay
    // open until the drive ends (closing it would free its blocks for the next piece), so there
    // are as many as the system lets us keep open.
    auto& system = platform::Platform();
    FHeld.clear();
    FHeldPieceLimit = system.CanDeleteOnClose(root)
                          ? static_cast<int32_t>(system.ReserveOpenHandles(static_cast<uint32_t>(plan.PieceCount)))
                          : 0;

    std::vector<std::string> created;
    bool result = false;
    try {
        // Asked while the pieces still hold the space, before they are deleted.
        result = WritePieces(root, plan, created) && FillReachedEnd(root);
    } catch (...) {
        (void)DeleteTemporaries(created);
        if (OnSpaceWipeEnd) OnSpaceWipeEnd(this, FDrive, false);
        throw;
    }
    const std::exception_ptr pending = DeleteTemporaries(created);
    if (pending) result = false;
    if (OnSpaceWipeEnd) OnSpaceWipeEnd(this, FDrive, result);
    if (pending) std::rethrow_exception(pending);
    return result;
}

int64_t TCustomSpaceEraser::FullDiskSlack() const {
    constexpr int64_t kMiB = 1024 * 1024;
    return std::max<int64_t>(4 * kMiB, 2 * static_cast<int64_t>(WriteUnit()));
}

bool TCustomSpaceEraser::FillReachedEnd(const std::string& Root) {
    // "Disk full" can come from under the file system: a device or a backing store that ran out
    // or failed makes writes fail with that very error while the volume still has room. Such a
    // fill stopped short, and only the volume itself can tell.
    if (!FDiskFullFailure || StopRequested()) return true;
    auto& system = platform::Platform();
    const int64_t left = GetFreeSpace(Root);
    if (left < 0) {
        FLastFailure = TEraseFailure{IOEDriveNotReady, static_cast<int32_t>(system.GetLastError()), Root,
                                     system.LastFailure(), {}};
        return false;
    }
    if (left <= FullDiskSlack()) return true;
    FLastFailure = FDiskFullFailure;
    FStoppedShortWith = left;
    return false;
}

bool TCustomSpaceEraser::WritePieces(const std::string& Root, const TPiecePlan& Plan,
                                     std::vector<std::string>& Created) {
    for (FPieceNo = 1; FPieceNo <= Plan.PieceCount; ++FPieceNo) {
        const int64_t size = Plan.SizeOf(FPieceNo);
        if (size == 0) break;  // the free space was a whole number of pieces
        if (!CreatePiece(Root, size, Created)) return false;
        try {
            (void)Wipe(false, size, 0);
        } catch (...) {
            (void)FlushBeforeClose();
            if (HoldsPiece()) FHeld[FileName()] = FileHandle();
            else platform::Platform().CloseHandle(FileHandle());
            throw;
        }
        if (!(HoldsPiece() ? HoldPiece() : ClosePiece())) return false;
        if (FileIO().Status >= 3 || StopRequested()) return false;
    }
    return true;
}

bool TCustomSpaceEraser::HoldPiece() {
    FHeld[FileName()] = FileHandle();
    if (FlushBeforeClose()) return true;
    auto& system = platform::Platform();
    FLastFailure = TEraseFailure{IOEFlushBuffers, static_cast<int32_t>(system.GetLastError()), FileName(),
                                 system.LastFailure(), {}};
    return false;
}

bool TCustomSpaceEraser::ClosePiece() {
    // With unbuffered writes the flush is what puts the data on the device, and a close can
    // still report that it did not get there: either ends the drive, as a failed write would.
    auto& system = platform::Platform();
    const bool flushed = FlushBeforeClose();
    const uint32_t flushError = flushed ? platform::ERROR_SUCCESS : system.GetLastError();
    const platform::FailureContext flushContext = flushed ? platform::FailureContext{} : system.LastFailure();
    const bool closed = system.CloseHandle(FileHandle());
    if (flushed && closed) return true;
    if (!flushed)
        FLastFailure = TEraseFailure{IOEFlushBuffers, static_cast<int32_t>(flushError), FileName(), flushContext, {}};
    else
        FLastFailure = TEraseFailure{IOENoError, static_cast<int32_t>(system.GetLastError()), FileName(),
                                     system.LastFailure(), "closing file"};
    return false;
}

bool TCustomSpaceEraser::CreatePiece(const std::string& Root, int64_t Size, std::vector<std::string>& Created) {
    for (int32_t draw = 1;; ++draw) {
        const std::string name = UniqueTempFileName(Root, TempFileExtension);
        SetFileName(name);
        Created.push_back(name);
        if (OnTemporaryCreate) OnTemporaryCreate(this, name, Size, FPieceNo, FPieceCount);
        // CREATE_NEW: a file someone made under this name since it was drawn is not truncated.
        const uint32_t vanish = HoldsPiece() ? platform::FILE_FLAG_DELETE_ON_CLOSE : 0;
        if (OpenFile(platform::CREATE_NEW, vanish) != INVALID_HANDLE_VALUE) return true;
        // A create that failed made no file (CREATE_NEW never opens one that was there): there is
        // nothing of ours to delete, and nothing to report as left behind.
        Created.pop_back();
        if (FileIO().Status != NameTakenResult) return false;
        if (draw == MaxNameDraws) {
            auto& system = platform::Platform();
            FLastFailure = TEraseFailure{IOECreateFile, static_cast<int32_t>(system.GetLastError()), name,
                                         system.LastFailure(), {}};
            return false;
        }
    }
}

std::exception_ptr TCustomSpaceEraser::DeleteTemporaries(std::vector<std::string>& Created) {
    // The failure that ended the drive says more than a leftover file's; that one is
    // reported through OnTemporaryDelete.
    const std::optional<TEraseFailure> reason = FLastFailure;
    std::exception_ptr pending;
    for (const std::string& name : Created) {
        try {
            TFailureSubject subject(FFailureSubject, name);
            // A held piece goes when its handle is closed; a named one is deleted by its name.
            const auto held = FHeld.find(name);
            const bool deleted = held != FHeld.end() ? platform::Platform().CloseHandle(held->second)
                                                     : FileIO().DeleteFileProtected(name);
            if (held != FHeld.end()) FHeld.erase(held);
            if (OnTemporaryDelete) OnTemporaryDelete(this, name, deleted);
        } catch (...) {
            if (!pending) pending = std::current_exception();
        }
    }
    Created.clear();
    // A handle whose name never reached the list (none should) is closed all the same.
    for (const auto& [name, handle] : FHeld) (void)platform::Platform().CloseHandle(handle);
    FHeld.clear();
    if (reason) FLastFailure = reason;
    return pending;
}
