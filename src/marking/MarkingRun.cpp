#include "marking/MarkingRun.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "common/AdministratorRights.h"
#include "common/PathUtils.h"
#include "marking/DriveRisks.h"

namespace marking {

namespace {

std::string RootOf(char Letter) { return std::string(1, Letter) + ":\\"; }

// "E: (/media/usb)": the letter with the place the user knows the drive by.
std::string ShortLabel(const TDriveChoice& Drive) {
    std::string label = std::string(1, Drive.Letter) + ":";
    if (!Drive.MountPoint.empty() && Drive.MountPoint != RootOf(Drive.Letter)) label += " (" + Drive.MountPoint + ")";
    return label;
}

std::string NotMountedThere(const TDriveChoice& Drive) {
    return "the volume of drive " + ShortLabel(Drive) + " is no longer mounted there";
}

// "E:\1A2B3C4D.FVNTMP" as the user finds it: under the drive's mount point.
std::string DisplayPath(const TDriveChoice& Drive, const std::string& Path) {
    if (Drive.MountPoint.empty() || Path.size() < 3 || Path[1] != ':' || Path.compare(0, 3, RootOf(Drive.Letter)) != 0)
        return Path;
    return common::JoinPath(Drive.MountPoint, Path.substr(3));
}

std::string RightsText(const TDriveChoice& Drive) {
    return "marking it needs administrator rights: this user may not create files in its root folder " +
           (Drive.MountPoint.empty() ? RootOf(Drive.Letter) : Drive.MountPoint);
}

}  // namespace

std::string WatermarkProblem(const std::string& Text) {
    if (Text.empty() || Text[0] == '\0') return "the watermark text is empty";
    if (Text.size() > MaxWatermarkBytes)
        return "the watermark text is " + std::to_string(Text.size()) + " bytes long; it may be at most " +
               std::to_string(MaxWatermarkBytes) + " bytes";
    return {};
}

std::optional<TDriveChoice> ChooseDrive(char Letter, std::string* Why) {
    platform::IPlatform& os = platform::Platform();
    if (Letter >= 'a' && Letter <= 'z') Letter = static_cast<char>(Letter - 'a' + 'A');
    TDriveChoice choice;
    choice.Letter = Letter;
    bool listed = false;
    for (const platform::DriveEntry& entry : os.GetDriveTable()) {
        if (entry.Letter != Letter) continue;
        choice.MountPoint = entry.MountPoint;
        choice.Device = entry.Device;
        choice.Uuid = entry.Uuid;
        listed = true;
    }
    if (!listed) {
        if (Why != nullptr) *Why = "there is no drive " + std::string(1, Letter) + ":";
        return std::nullopt;
    }
    if (!os.GetVolumeIdentity(RootOf(Letter), choice.Identity)) {
        if (Why != nullptr) *Why = PinProblem(choice, os.GetLastError());
        return std::nullopt;
    }
    return choice;
}

std::string PinProblem(const TDriveChoice& Drive, uint32_t Error) {
    const std::string where = Drive.MountPoint.empty() ? RootOf(Drive.Letter) : Drive.MountPoint;
    switch (Error) {
    case platform::ERROR_LOCK_VIOLATION: return "another run is marking it";
    case platform::ERROR_MOUNT_POINT_NOT_RESOLVED:
        return "another volume is mounted over its mount point " + where + ", so its own volume cannot be reached there";
    case platform::ERROR_DEV_NOT_EXIST: return NotMountedThere(Drive);
    default: return "it cannot be used: " + platform::ErrorText(Error);
    }
}

TDriveHold::~TDriveHold() {
    if (FLetter != 0) (void)platform::Platform().UnpinDriveRoot(FLetter);
}

bool TDriveHold::Take(const TDriveChoice& Drive, std::string& Why) {
    platform::IPlatform& os = platform::Platform();
    platform::VolumeIdentity pinned;
    FHeldElsewhere = false;
    if (!os.PinDriveRoot(Drive.Letter, pinned)) {
        const uint32_t error = os.GetLastError();
        FHeldElsewhere = error == platform::ERROR_LOCK_VIOLATION;
        Why = PinProblem(Drive, error);
        return false;
    }
    FLetter = Drive.Letter;
    if (pinned != Drive.Identity) {
        Why = NotMountedThere(Drive);
        return false;
    }
    return true;
}

std::string DriveLabel(const TDriveChoice& Drive) {
    std::string label = std::string(1, Drive.Letter) + ":";
    std::string place = Drive.MountPoint == RootOf(Drive.Letter) ? std::string() : Drive.MountPoint;
    if (!Drive.Device.empty()) place += (place.empty() ? "" : ", ") + Drive.Device;
    return place.empty() ? label : label + " (" + place + ")";
}

std::string Megabytes(int64_t Bytes) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.1f", static_cast<double>(Bytes) / (1024.0 * 1024.0));
    std::string text = digits;
    const size_t point = text.find('.');
    const size_t firstDigit = text[0] == '-' ? 1 : 0;
    for (size_t at = point; at > firstDigit + 3; at -= 3) text.insert(at - 3, ",");
    return text + " MiB";
}

std::vector<std::string> TDriveResult::Notes() const {
    std::vector<std::string> notes;
    if (KeptMark && KeptMark->Written) notes.push_back(KeptMark->Note(Drive));
    if (StoredCompressed && Verdict != TVerdict::Failed)
        notes.push_back("the file system stored the text compressed, so the raw disk may not show it.");
    if (HeldBack > 0)
        notes.push_back(Megabytes(HeldBack) + " of free space is reserved for the administrator and was not reached; "
                        "run as administrator (root) to mark it too.");
    if (NamedPieces > 0)
        notes.push_back(std::to_string(NamedPieces) + " temporary file(s) kept their names, as the system allows no "
                        "more open files; had the run been killed, they would have waited for the next clean-up.");
    if (!LeftBehind.empty()) {
        std::string names;
        for (const std::string& name : LeftBehind) names += (names.empty() ? "" : ", ") + DisplayPath(Drive, name);
        notes.push_back("temporary file(s) could not be deleted: " + names +
                        "; the next start of the wizard or 'fvn cleanup' deletes them.");
    }
    return notes;
}

std::string TDriveResult::Summary() const {
    const std::string drive = "Drive " + DriveLabel(Drive);
    switch (Verdict) {
    case TVerdict::Marked: {
        if (KeptMarkOnly && KeptMark)
            return drive + " marked by its kept mark of " + Megabytes(KeptMark->Bytes) + " alone; the free space " +
                   "did not keep the text: " + Reason;
        std::string text = drive + " marked";
        if (Coverage) text += ": " + Coverage->ShareText() + ";";
        return text + " " + Megabytes(BytesWritten) + " written";
    }
    case TVerdict::WrittenNotVerified:
        return drive + " written, not verified (" + Megabytes(BytesWritten) + " written): " + Reason;
    case TVerdict::NoFreeSpace: return drive + " has no free space; nothing to write";
    case TVerdict::Stopped:
        if (!Begun) return drive + " not begun: the run was stopped before it";
        return drive + (LeftBehind.empty() ? " stopped; its temporary files were deleted"
                                           : " stopped; its temporary files could not all be deleted");
    case TVerdict::Failed: break;
    }
    return drive + " failed: " + Reason + (BytesWritten > 0 ? " (" + Megabytes(BytesWritten) + " written)" : "");
}

TMarkingRun::TMarkingRun(TSpaceEraser& Eraser, int32_t WriteSize) : FEraser(Eraser), FWriteSize(WriteSize) {
    // A run begins unstopped: a stop asked of the eraser's last run is no stop of this one.
    FEraser.SetStopRequested(false);
    FEraser.SetDirectWrites(true);
    FEraser.SetUserBufferSize(0);
    FEraser.SetWriteSize(WriteSize);
    TempFileExtension = TemporaryFileExtension;
    FEraser.OnIOError = [this](TEraser*, TEraseIOErrors, const std::string&, int32_t, TErrorHandlingDecision& Decision) {
        AnswerFailure(Decision);
    };
    FEraser.OnSpaceWipeStart = [this](TEraser*, char, int64_t FreeSpace) {
        FFreeSpace = FreeSpace;
        if (OnDriveStart) OnDriveStart(FDrive, FEraser.TotalWipeSize());
    };
    // The owner's own progress handler (the wizard's gauge) still hears every write.
    FOwnerProgress = FEraser.OnShowProgress;
    FEraser.OnShowProgress = [this](TEraser* Sender, int64_t Progress) {
        FProgress = Progress;
        if (OnProgress) OnProgress(Progress, FEraser.TotalWipeSize());
        if (FOwnerProgress) FOwnerProgress(Sender, Progress);
    };
    // Each piece is asked to be stored as written while still empty; one the file system would
    // not exempt from compression leaves the text unreadable on the raw disk.
    FEraser.OnWipeStart = [this](TEraser*, int64_t, int64_t) {
        bool asWritten = true;
        if (platform::Platform().GetFileStoredAsWritten(FEraser.FileHandle(), asWritten) && !asWritten) FCompressed = true;
    };
    FEraser.OnTemporaryDelete = [this](TEraser*, const std::string& FileName, bool DeletedOK) {
        if (!DeletedOK) FLeftBehind.push_back(FileName);
    };
}

TMarkingRun::~TMarkingRun() {
    FEraser.ReleaseWipeMethod();
    FEraser.OnIOError = nullptr;
    FEraser.OnSpaceWipeStart = nullptr;
    FEraser.OnShowProgress = FOwnerProgress;
    FEraser.OnTemporaryDelete = nullptr;
    FEraser.OnWipeStart = nullptr;
}

bool TMarkingRun::Prepare(const std::string& Watermark, std::string& Error) {
    Error = WatermarkProblem(Watermark);
    if (!Error.empty()) return false;
    FEraser.ReleaseWipeMethod();
    FWatermark = Watermark;
    FMethod = std::make_unique<TWipeMethod>();
    FMethod->AddPass()->SetTextPattern(Watermark);
    if (!FEraser.SetWipeMethod(FMethod.get())) {
        Error = "there is not enough memory for the write buffers";
        return false;
    }
    // Short of memory the block can be smaller than the text, which would fill it with spaces.
    if (static_cast<size_t>(FEraser.BufferSize()) < Watermark.size()) {
        FEraser.ReleaseWipeMethod();
        Error = "there is not enough memory for a write buffer that holds the whole watermark";
        return false;
    }
    return true;
}

std::string TMarkingRun::CheckDrive(const TDriveChoice& Drive, bool* NeedsRights) const {
    platform::IPlatform& os = platform::Platform();
    if (NeedsRights != nullptr) *NeedsRights = false;
    platform::VolumeIdentity now;
    if (!os.GetVolumeIdentity(RootOf(Drive.Letter), now)) return PinProblem(Drive, os.GetLastError());
    if (now != Drive.Identity) return NotMountedThere(Drive);
    // A drive without its medium must fail here, quietly, not when its first file is made.
    if (!TProtectedFileIO::DirectoryEnterable(RootOf(Drive.Letter)))
        return "it cannot be used: " + platform::ErrorText(os.GetLastError());
    if (os.CheckFolderWritable(RootOf(Drive.Letter))) return {};
    const uint32_t error = os.GetLastError();
    if (error == platform::ERROR_ACCESS_DENIED) {
        if (NeedsRights != nullptr) *NeedsRights = true;
        return RightsText(Drive);
    }
    if (error == platform::ERROR_WRITE_PROTECT) return "its volume is read-only: " + platform::ErrorText(error);
    return "it cannot be used: " + platform::ErrorText(error);
}

void TMarkingRun::AnswerFailure(TErrorHandlingDecision& Decision) {
    // Retries count from the last failure that nothing succeeded after: a busy device gets
    // its few tries every time, a broken one gives the drive up. Never ignore: an ignored
    // failure would report a drive as marked that is not.
    const int64_t succeeded = FEraser.FileIO().SucceededCalls;
    if (succeeded != FSucceededAtLastFailure) FRetries = 0;
    FSucceededAtLastFailure = succeeded;
    if (FRetries < MaxRetries) {
        ++FRetries;
        Decision = dRetry;
        if (RetryPause.count() > 0) std::this_thread::sleep_for(RetryPause);
    } else {
        Decision = dSkip;
    }
}

TDriveResult TMarkingRun::MarkDrive(const TDriveChoice& Drive, const TRunOptions& Options) {
    TDriveResult result;
    result.Drive = Drive;
    FDrive = Drive;
    FRetries = 0;
    FSucceededAtLastFailure = -1;
    FLeftBehind.clear();
    FFreeSpace = -1;
    FProgress = 0;
    FStopped = false;
    FCompressed = false;

    result.Reason = CheckDrive(Drive, &result.NeedsRights);
    if (!result.Reason.empty()) return result;
    result.Risks = ReadEraseRisks(Drive.Letter);

    // One hold for the whole sequence: no other run or clean-up touches the volume meanwhile.
    TDriveHold hold;
    if (!hold.Take(Drive, result.Reason)) return result;

    if (Options.KeptMarkBytes > 0) {
        if (OnKeptMarkStart) OnKeptMarkStart(Drive);
        result.KeptMark = WriteKeptMark(Drive, FWatermark, Options.KeptMarkBytes);
    }
    Fill(result);
    if (result.Verdict == TVerdict::Marked) ReadBack(result, Options);
    // A kept mark the user asked for and did not get fails the drive, whatever the fill did.
    if (result.KeptMark && !result.KeptMark->Written &&
        (result.Verdict == TVerdict::Marked || result.Verdict == TVerdict::WrittenNotVerified ||
         result.Verdict == TVerdict::NoFreeSpace)) {
        result.Verdict = TVerdict::Failed;
        result.Reason = "its kept mark could not be written: " + result.KeptMark->Reason;
    }
    return result;
}

void TMarkingRun::Fill(TDriveResult& Result) {
    platform::IPlatform& os = platform::Platform();
    const TDriveChoice& drive = Result.Drive;
    uint64_t available = 0, total = 0, totalFree = 0;
    if (os.GetDiskFreeSpaceEx(RootOf(drive.Letter), available, total, totalFree) && totalFree > available &&
        !common::HasAdministratorRights())
        Result.HeldBack = static_cast<int64_t>(totalFree - available);

    bool filled = false;
    try {
        filled = FEraser.WipeFreeSpace(drive.Letter);
    } catch (const std::exception& error) {
        Result.Reason = error.what();
    } catch (...) {
        Result.Reason = "the run stopped because of an unexpected error";
    }
    Result.FreeSpace = FFreeSpace;
    Result.BytesWritten = FProgress;
    // Pieces past what the open-file limit let the run hold had names. (Where the file system
    // cannot reclaim unnamed files, names are the rule, not worth a note.)
    if (FFreeSpace > 0 && platform::Platform().CanDeleteOnClose(RootOf(drive.Letter)) &&
        FEraser.PieceCount() > FEraser.HeldPieceLimit())
        Result.NamedPieces = std::min(FEraser.PieceNo(), FEraser.PieceCount()) - FEraser.HeldPieceLimit();
    if (Result.NamedPieces < 0) Result.NamedPieces = 0;
    Result.LeftBehind = FLeftBehind;
    Result.StoredCompressed = FCompressed;
    if (!Result.Reason.empty()) return;
    Judge(Result, filled);
}

void TMarkingRun::Judge(TDriveResult& Result, bool Filled) const {
    const TDriveChoice& drive = Result.Drive;
    auto fail = [&](const std::string& reason) {
        Result.Verdict = TVerdict::Failed;
        Result.Reason = reason;
    };
    if (FEraser.StopRequested() || FEraser.LastDecision() == dAbort) {
        Result.Verdict = TVerdict::Stopped;
        return;
    }
    // Whatever the eraser saw, bytes that went to a volume no longer mounted where the user
    // chose it are not a mark the user can count on.
    if (!platform::Platform().DriveRootMounted(drive.Letter)) return fail(NotMountedThere(drive));

    const std::optional<TEraseFailure>& failure = FEraser.LastFailure();
    if (!Filled && FEraser.StoppedShortWith() >= 0) {
        // The system said "disk full" while the volume still had room: something under the file
        // system failed. The volume says what it can.
        platform::VolumeInformation info;
        const bool readOnly = platform::Platform().GetVolumeInformation(RootOf(drive.Letter), info) &&
                              (info.FileSystemFlags & platform::VOLUME_FLAG_READ_ONLY) != 0;
        const std::string left = Megabytes(FEraser.StoppedShortWith());
        if (readOnly)
            return fail("the file system on drive " + std::string(1, drive.Letter) +
                        ": was remounted read-only after a write failed, with " + left + " still free");
        return fail("the system reported the disk full, yet " + left +
                    " are still free: the device under the file system failed or ran out of space");
    }
    if (!Filled) {
        if (!failure) return fail("the drive could not be written");
        if (failure->Operation == IOECreateFile && static_cast<uint32_t>(failure->SysErrorCode) == platform::ERROR_ACCESS_DENIED) {
            Result.NeedsRights = true;
            return fail(RightsText(drive));
        }
        std::string what = failure->OperationText.empty() ? IOErrorOperationText(failure->Operation) : failure->OperationText;
        if (!failure->FileName.empty()) what += (what.empty() ? "" : " ") + DisplayPath(drive, failure->FileName);
        return fail(what + ": " + platform::ErrorText(static_cast<uint32_t>(failure->SysErrorCode)));
    }
    if (!Result.LeftBehind.empty()) {
        std::string names;
        for (const std::string& name : Result.LeftBehind) names += (names.empty() ? "" : ", ") + DisplayPath(drive, name);
        return fail("its temporary files could not all be deleted: " + names);
    }
    if (Result.FreeSpace == 0) {
        Result.Verdict = TVerdict::NoFreeSpace;
        return;
    }
    if (Result.BytesWritten <= 0) return fail("no data could be written to its free space");
    Result.Verdict = TVerdict::Marked;  // until the raw volume says otherwise
}

void TMarkingRun::ReadBack(TDriveResult& Result, const TRunOptions& Options) {
    TCoverageOptions check;
    check.Sample = !Options.FullReadBack;
    check.OnProgress = OnReadBackProgress;
    // A stop asked during the read-back ends it: the text is written, and stays unverified.
    check.ShouldStop = [this] { return Stopped(); };
    TCoverage coverage;
    std::string unreadable;
    if (!MeasureCoverage(Result.Drive.Letter, FWatermark, check, coverage, unreadable)) {
        Result.Verdict = TVerdict::WrittenNotVerified;
        Result.Reason = unreadable;
        return;
    }
    Result.Coverage = coverage;
    if (coverage.Percent() >= MarkedShare) return;
    // The fill reached the end of the disk and still the raw volume does not show it.
    std::string cause = "the text did not reach the free space that the file system reports";
    const auto has = [&](platform::EraseRiskKind kind) {
        return std::any_of(Result.Risks.begin(), Result.Risks.end(), [&](const platform::EraseRisk& r) { return r.Kind == kind; });
    };
    if (has(platform::EraseRiskKind::FreedAtOnce))
        cause = "the drive discards (trims) freed blocks at once, which erased the text as the run deleted its files";
    else if (Result.StoredCompressed || has(platform::EraseRiskKind::Compressed))
        cause = "the file system stored the text compressed, so the raw disk does not show it";
    else if (has(platform::EraseRiskKind::Encrypted))
        cause = "the volume lies inside an encrypted device";
    Result.Reason = "only " + coverage.ShareText() + " after the run: " + cause;
    // The kept mark is the mark that stays where the free space cannot: read back, it marks the drive.
    if (Result.KeptMark && Result.KeptMark->Written && coverage.KeptMarkBytes > 0 &&
        static_cast<double>(coverage.MarkedBytes) + coverage.Margin / 100.0 * static_cast<double>(coverage.FreeBytes) >=
            0.9 * static_cast<double>(coverage.KeptMarkBytes)) {
        Result.KeptMarkOnly = true;
        return;
    }
    Result.Verdict = TVerdict::Failed;
}

void TMarkingRun::RequestStop() {
    FStopped = true;
    FEraser.SetStopRequested(true);
}

bool TMarkingRun::Stopped() const { return FStopped || FEraser.StopRequested(); }

}  // namespace marking

namespace marking {

namespace {

// A drive a stopped run never began: named in the results, with nothing written.
TDriveResult NotBegun(const TDriveChoice& Drive) {
    TDriveResult result;
    result.Drive = Drive;
    result.Verdict = TVerdict::Stopped;
    result.Begun = false;
    return result;
}

}  // namespace

std::vector<std::vector<size_t>> GroupByDevice(const std::vector<TDriveChoice>& Drives) {
    platform::IPlatform& os = platform::Platform();
    // Drives that share any device end in one group (a volume spanning two disks joins theirs).
    std::vector<size_t> group(Drives.size());
    for (size_t i = 0; i < Drives.size(); ++i) group[i] = i;
    const auto find = [&](size_t i) {
        while (group[i] != i) i = group[i] = group[group[i]];
        return i;
    };
    std::map<std::string, size_t> owner;  // device -> a drive on it
    for (size_t i = 0; i < Drives.size(); ++i) {
        std::vector<std::string> devices;
        // A drive whose devices cannot be told shares one with every other such drive.
        if (!os.GetDriveDevices(Drives[i].Letter, devices) || devices.empty()) devices = {std::string()};
        // One file system reached through two devices (an image attached twice) is one volume.
        if (!Drives[i].Uuid.empty()) devices.push_back("UUID=" + Drives[i].Uuid);
        for (const std::string& device : devices) {
            const auto [at, fresh] = owner.emplace(device, i);
            if (fresh) continue;
            const size_t a = find(at->second), b = find(i);
            group[std::max(a, b)] = std::min(a, b);  // the earlier drive leads, so groups keep their order
        }
    }
    std::vector<std::vector<size_t>> groups;
    std::map<size_t, size_t> slot;  // leading drive -> index in groups
    for (size_t i = 0; i < Drives.size(); ++i) {
        const auto [at, fresh] = slot.emplace(find(i), groups.size());
        if (fresh) groups.emplace_back();
        groups[at->second].push_back(i);
    }
    return groups;
}

namespace {

// What the workers of MarkDrives tell the caller's thread: state under one lock, events queued.
struct TRunBoard {
    enum class TPhase : uint8_t { Waiting, Writing, Checking, Done };
    struct TDrive {
        TPhase Phase = TPhase::Waiting;
        int64_t Written = 0, ToWrite = 0, ReadBack = 0, ToReadBack = 0;
        std::optional<TDriveResult> Result;
    };
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<TDrive> Drives;
    std::deque<std::function<void()>> Events;  // raised on the caller's thread, in order
    std::atomic<bool> Stop{false};
    size_t Running = 0;  // workers not finished

    void Post(std::function<void()> Event) {
        {
            std::lock_guard lock(Mutex);
            Events.push_back(std::move(Event));
        }
        Changed.notify_all();
    }
};

}  // namespace

std::vector<TDriveResult> TMarkingRun::MarkDrives(const std::vector<TDriveChoice>& Drives, const TRunOptions& Options) {
    platform::IPlatform& os = platform::Platform();
    FStopped = false;  // RequestStop is asked during the call; the eraser's stop may come before it
    std::vector<std::vector<size_t>> groups = GroupByDevice(Drives);
    if (groups.size() <= 1) {
        // One device: one drive after the other, here, as MarkDrive runs them.
        struct TRestore {
            TMarkingRun& Run;
            std::function<void(int64_t, int64_t)> Progress, ReadBack;
            ~TRestore() {
                Run.OnProgress = Progress;
                Run.OnReadBackProgress = ReadBack;
            }
        } restore{*this, OnProgress, OnReadBackProgress};
        OnProgress = [this, &restore](int64_t Done, int64_t Total) {
            if (restore.Progress) restore.Progress(Done, Total);
            if (OnRunProgress) OnRunProgress(TRunProgress{Done, Total, {FDrive.Letter}, {}});
        };
        OnReadBackProgress = [this, &restore](int64_t Done, int64_t Total) {
            if (restore.ReadBack) restore.ReadBack(Done, Total);
            if (OnRunProgress) OnRunProgress(TRunProgress{Done, Total, {}, {FDrive.Letter}});
        };
        std::vector<TDriveResult> results;
        for (const TDriveChoice& drive : Drives) {
            results.push_back(Stopped() || (!results.empty() && results.back().Verdict == TVerdict::Stopped)
                                  ? NotBegun(drive)
                                  : MarkDrive(drive, Options));
            if (OnDriveResult) OnDriveResult(results.back());
        }
        return results;
    }

    TRunBoard board;
    board.Drives.resize(Drives.size());
    for (size_t i = 0; i < Drives.size(); ++i) {
        uint64_t available = 0, total = 0, totalFree = 0;
        if (os.GetDiskFreeSpaceEx(RootOf(Drives[i].Letter), available, total, totalFree))
            board.Drives[i].ToWrite = static_cast<int64_t>(available);
    }

    // A worker per group of drives, each with an eraser and a run of its own, set up as this one.
    struct TWorker {
        std::vector<size_t> Drives;
        std::unique_ptr<TSpaceEraser> Eraser;
        std::unique_ptr<TMarkingRun> Run;
        std::string Problem;  // why it could not be set up
        size_t Current = 0;   // the drive it works on
        std::thread Thread;
    };
    std::vector<std::unique_ptr<TWorker>> workers;
    for (std::vector<size_t>& group : groups) {
        auto worker = std::make_unique<TWorker>();
        worker->Drives = std::move(group);
        worker->Eraser = std::make_unique<TSpaceEraser>();
        worker->Eraser->TakePieceLimitOf(FEraser);
        worker->Run = std::make_unique<TMarkingRun>(*worker->Eraser, FWriteSize);
        worker->Run->RetryPause = RetryPause;
        (void)worker->Run->Prepare(FWatermark, worker->Problem);
        workers.push_back(std::move(worker));
    }

    const auto work = [this, &board, &Drives, &Options](TWorker& worker) {
        TMarkingRun& run = *worker.Run;
        // The worker's events land on the board; a stop is taken up on the worker's own thread,
        // where its eraser looks for it.
        run.OnDriveStart = [this, &board, &worker](const TDriveChoice& Drive, int64_t Total) {
            {
                std::lock_guard lock(board.Mutex);
                board.Drives[worker.Current].ToWrite = Total;
            }
            board.Post([this, Drive, Total] {
                if (OnDriveStart) OnDriveStart(Drive, Total);
            });
        };
        run.OnKeptMarkStart = [this, &board](const TDriveChoice& Drive) {
            board.Post([this, Drive] {
                if (OnKeptMarkStart) OnKeptMarkStart(Drive);
            });
        };
        run.OnProgress = [&board, &worker, &run](int64_t Progress, int64_t) {
            {
                std::lock_guard lock(board.Mutex);
                board.Drives[worker.Current].Written = Progress;
            }
            if (board.Stop) run.RequestStop();
        };
        run.OnReadBackProgress = [&board, &worker, &run](int64_t Done, int64_t Total) {
            if (board.Stop) run.RequestStop();
            std::lock_guard lock(board.Mutex);
            TRunBoard::TDrive& drive = board.Drives[worker.Current];
            drive.Phase = TRunBoard::TPhase::Checking;
            drive.ReadBack = Done;
            drive.ToReadBack = Total;
        };
        for (const size_t index : worker.Drives) {
            if (board.Stop) break;
            {
                std::lock_guard lock(board.Mutex);
                worker.Current = index;
                board.Drives[index].Phase = TRunBoard::TPhase::Writing;
            }
            TDriveResult result;
            result.Drive = Drives[index];
            if (!worker.Problem.empty()) {
                result.Reason = worker.Problem;
            } else {
                try {
                    result = run.MarkDrive(Drives[index], Options);
                } catch (const std::exception& error) {
                    result.Verdict = TVerdict::Failed;
                    result.Reason = error.what();
                } catch (...) {
                    result.Verdict = TVerdict::Failed;
                    result.Reason = "the run stopped because of an unexpected error";
                }
            }
            if (result.Verdict == TVerdict::Stopped) board.Stop = true;
            {
                std::lock_guard lock(board.Mutex);
                TRunBoard::TDrive& drive = board.Drives[index];
                drive.Phase = TRunBoard::TPhase::Done;
                drive.Written = result.BytesWritten;
                drive.Result = std::move(result);
            }
            board.Changed.notify_all();
        }
    };

    // However the caller's handlers end (an error escapes one), the workers are stopped and
    // waited for before their run and erasers go.
    struct TJoin {
        TRunBoard& Board;
        std::vector<std::unique_ptr<TWorker>>& Workers;
        ~TJoin() {
            Board.Stop = true;
            for (auto& worker : Workers)
                if (worker->Thread.joinable()) worker->Thread.join();
        }
    } join{board, workers};
    board.Running = workers.size();
    for (auto& worker : workers)
        worker->Thread = std::thread([&board, &work, &w = *worker] {
            work(w);
            {
                std::lock_guard lock(board.Mutex);
                --board.Running;
            }
            board.Changed.notify_all();
        });

    // The caller's thread: raises the events, the progress and the results in order, and
    // carries a stop request to the workers.
    std::vector<TDriveResult> results;
    size_t delivered = 0;
    for (;;) {
        std::deque<std::function<void()>> events;
        TRunProgress progress;
        std::vector<TDriveResult> ready;
        bool finished = false;
        {
            std::unique_lock lock(board.Mutex);
            board.Changed.wait_for(lock, std::chrono::milliseconds(100), [&] {
                return !board.Events.empty() || board.Running == 0 ||
                       (delivered < board.Drives.size() && board.Drives[delivered].Result.has_value());
            });
            events.swap(board.Events);
            int64_t readBack = 0, toReadBack = 0;
            for (size_t i = 0; i < board.Drives.size(); ++i) {
                const TRunBoard::TDrive& drive = board.Drives[i];
                if (drive.Phase == TRunBoard::TPhase::Writing) {
                    progress.Writing.push_back(Drives[i].Letter);
                    progress.Done += drive.Written;
                    progress.Total += std::max(drive.ToWrite, drive.Written);
                } else if (drive.Phase == TRunBoard::TPhase::Checking) {
                    progress.Checking.push_back(Drives[i].Letter);
                    readBack += drive.ReadBack;
                    toReadBack += std::max(drive.ToReadBack, drive.ReadBack);
                }
            }
            if (progress.Writing.empty()) {
                progress.Done = readBack;
                progress.Total = toReadBack;
            }
            // In order: a drive's result waits for those of the drives before it; one never
            // begun (after a stop) has none and is passed over once all workers are done.
            finished = board.Running == 0;
            while (delivered < board.Drives.size() && (board.Drives[delivered].Result || finished)) {
                ready.push_back(board.Drives[delivered].Result ? *board.Drives[delivered].Result : NotBegun(Drives[delivered]));
                ++delivered;
            }
        }
        for (const auto& event : events) event();
        if (OnRunProgress) OnRunProgress(progress);
        for (TDriveResult& result : ready) {
            if (OnDriveResult) OnDriveResult(result);
            results.push_back(std::move(result));
        }
        if (FStopped || FEraser.StopRequested()) board.Stop = true;
        if (finished && events.empty()) break;
    }
    return results;
}

}  // namespace marking
