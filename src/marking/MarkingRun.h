#pragma once
// One run of the watermark over drives, as the wizard and `fvn write` both make it: the text
// pass, the eraser's settings, one answer to failed operations, the whole sequence on each drive
// and its verdict, read back from the raw volume. A drive is its volume: the run pins the
// drive's root for as long as it works there, and a volume that is no longer mounted where the
// user chose it, or is covered by another, fails the drive.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/SpaceEraser.h"
#include "marking/Coverage.h"
#include "marking/DriveChoice.h"
#include "marking/KeptMark.h"
#include "marking/MarkingDefaults.h"
#include "platform/Platform.h"

namespace marking {

// The longest watermark: one pattern block. A longer text would leave the block all spaces.
inline constexpr size_t MaxWatermarkBytes = 65536;

// Empty when the text can be written; else why not ("the watermark text is empty").
[[nodiscard]] std::string WatermarkProblem(const std::string& Text);

// The drive behind a letter as it is now; nothing when there is no such drive or its root
// cannot be reached, with the reason in Why when given ("another volume is mounted over ...").
[[nodiscard]] std::optional<TDriveChoice> ChooseDrive(char Letter, std::string* Why = nullptr);

// Why a drive could not be pinned for a run or a clean-up, from the platform's error: "a run is
// marking it", "another volume is mounted over its mount point /m", ...
[[nodiscard]] std::string PinProblem(const TDriveChoice& Drive, uint32_t Error);

// Holds a drive pinned for as long as it lives: its root folder opened and checked to be the
// chosen volume's own mount, and the one-run-per-volume hold taken.
class TDriveHold {
public:
    TDriveHold() = default;
    ~TDriveHold();
    TDriveHold(const TDriveHold&) = delete;
    TDriveHold& operator=(const TDriveHold&) = delete;
    // False with the reason (said of the drive) when the drive cannot be held.
    [[nodiscard]] bool Take(const TDriveChoice& Drive, std::string& Why);
    // Whether another run holds it (Take failed for that reason).
    [[nodiscard]] bool HeldElsewhere() const { return FHeldElsewhere; }

private:
    char FLetter = 0;
    bool FHeldElsewhere = false;
};

// The share of the free space that must hold the watermark, read back from the raw volume,
// for a drive to count as marked.
inline constexpr double MarkedShare = 90.0;

enum class TVerdict {
    Marked,              // read back from the raw volume: at least MarkedShare of the free space
    NoFreeSpace,
    Failed,
    Stopped,
    WrittenNotVerified,  // the fill reached the end of the disk; the raw volume could not be read
};

// What a run does on each drive besides the fill.
struct TRunOptions {
    int64_t KeptMarkBytes = 0;  // a kept mark of this size first; 0: none
    bool FullReadBack = false;  // read back every sector, not an evenly spread sample
};

struct TDriveResult {
    TDriveChoice Drive;
    TVerdict Verdict = TVerdict::Failed;
    std::string Reason;        // why a drive failed, or why it could not be verified, in the user's words
    bool NeedsRights = false;  // the drive refused new files: marking needs administrator rights
    int64_t FreeSpace = -1;    // bytes the run set out to fill; -1 when it never got that far
    int64_t BytesWritten = 0;  // bytes written into the free space and flushed to the device
    int64_t HeldBack = 0;      // free bytes reserved for the administrator, out of this run's reach
    bool StoredCompressed = false;  // the file system compressed what was written: the raw disk hides the text
    std::vector<std::string> LeftBehind;  // temporary files that could not be deleted
    int32_t NamedPieces = 0;   // temporary files that kept their names: a killed run would leave them
    std::vector<platform::EraseRisk> Risks;  // what may erase the mark, as read before writing
    std::optional<TKeptMarkResult> KeptMark;  // when the run was asked for one
    std::optional<TCoverage> Coverage;        // what the raw volume held after the run
    bool Begun = true;  // false for a drive a stopped run never began
    // Marked by the kept mark alone: the raw volume shows it, but the free space did not keep the
    // text (Reason says why). A drive that discards freed blocks at once is marked so at best.
    bool KeptMarkOnly = false;

    // "Drive E: (/media/usb, /dev/sdb1) marked: about 98.9% (± 0.4 points) of the free space that
    // can be filled holds the watermark (1,908.2 of 1,929.9 MiB); 1,929.9 MiB written",
    // "... failed: reason", ...
    [[nodiscard]] std::string Summary() const;
    // What the user should know besides the verdict: the kept mark, free space reserved for the
    // administrator, temporary files that kept their names or could not be deleted.
    [[nodiscard]] std::vector<std::string> Notes() const;
};

// How far the work under way in a run over several drives is (MarkDrives): the drives being
// written (bytes written of their free space), or, while none is, the drives being read back.
// With one drive at a time it is that drive's own figure, as MarkDrive reports it.
struct TRunProgress {
    int64_t Done = 0;
    int64_t Total = 0;
    std::vector<char> Writing;   // letters of the drives being written now
    std::vector<char> Checking;  // letters of the drives being read back now
};

// The drives of a run in the groups that are written at the same time: drives that share a
// physical device (the platform tells) form one group, in their order; groups are in the order
// of their first drives. Each entry is an index into Drives.
[[nodiscard]] std::vector<std::vector<size_t>> GroupByDevice(const std::vector<TDriveChoice>& Drives);

class TMarkingRun {
public:
    // Borrows the eraser (the wizard owns one for its whole life) and sets it up for runs. An
    // OnShowProgress handler the eraser has is still called, after the run's own bookkeeping.
    explicit TMarkingRun(TSpaceEraser& Eraser, int32_t WriteSize = RecommendedWriteSize);
    ~TMarkingRun();
    TMarkingRun(const TMarkingRun&) = delete;
    TMarkingRun& operator=(const TMarkingRun&) = delete;

    // Gives the eraser the one text pass. False with the reason for a text that cannot be
    // written or when not even the smallest buffers can be had.
    [[nodiscard]] bool Prepare(const std::string& Watermark, std::string& Error);

    // Whether the drive can be marked now: still the chosen volume, enterable, and new files
    // may be made in its root. Empty when it can; else the reason, said of the drive ("its
    // volume is read-only: ..."), and NeedsRights when administrator rights would help.
    [[nodiscard]] std::string CheckDrive(const TDriveChoice& Drive, bool* NeedsRights = nullptr) const;

    // The whole sequence on one drive, the same for every front end: the checks, the hold on the
    // volume, the kept mark when asked, the fill, the read-back from the raw volume, the notes
    // and the verdict. "Marked" only when the read-back shows the watermark on MarkedShare of
    // the free space; "written, not verified" where the raw volume cannot be read.
    [[nodiscard]] TDriveResult MarkDrive(const TDriveChoice& Drive, const TRunOptions& Options = {});

    // The whole sequence on every drive, as MarkDrive does it on one: drives on different
    // physical devices at the same time, one worker each, drives that share a device one after
    // the other in the order given. Every event reaches the caller on its own thread, inside
    // this call: OnDriveStart, OnKeptMarkStart, OnRunProgress and OnDriveResult for each drive
    // in the order given. A stop request (RequestStop, or a stop set on the borrowed eraser, as
    // the wizard's Cancel does, also before this call) stops every drive being written and
    // begins no other. Returns
    // the results of the drives that were begun, in the order given.
    // When all drives share one device, they are written here on the caller's thread with the
    // borrowed eraser, whose own events come as they do for MarkDrive. Otherwise each worker
    // has an eraser of its own, set up as this run's, and OnProgress, OnReadBackProgress and the
    // borrowed eraser's events are not raised: OnRunProgress tells the progress, a few times a second.
    [[nodiscard]] std::vector<TDriveResult> MarkDrives(const std::vector<TDriveChoice>& Drives,
                                                       const TRunOptions& Options = {});

    // The drive being marked, or the last one.
    [[nodiscard]] const TDriveChoice& CurrentDrive() const { return FDrive; }

    // Asks the drive being written to stop (it ends Stopped, its files deleted).
    void RequestStop();
    [[nodiscard]] bool Stopped() const;

    // Raised once a drive's free space is known, and after every write with the bytes so far.
    std::function<void(const TDriveChoice& Drive, int64_t Total)> OnDriveStart;
    std::function<void(int64_t Progress, int64_t Total)> OnProgress;
    // Raised as the kept mark is written and as the raw volume is read back (bytes so far, in all).
    std::function<void(const TDriveChoice& Drive)> OnKeptMarkStart;
    std::function<void(int64_t Done, int64_t Total)> OnReadBackProgress;
    // MarkDrives: the whole run's progress, and each drive's result as soon as it and those of
    // all drives before it are known.
    std::function<void(const TRunProgress& Progress)> OnRunProgress;
    std::function<void(const TDriveResult& Result)> OnDriveResult;

    // How long to wait before a failed operation is tried again.
    std::chrono::milliseconds RetryPause{100};
    // Tries of a failed operation before the drive is given up.
    static constexpr int MaxRetries = 3;

private:
    void AnswerFailure(TErrorHandlingDecision& Decision);
    void Fill(TDriveResult& Result);
    void Judge(TDriveResult& Result, bool Filled) const;
    void ReadBack(TDriveResult& Result, const TRunOptions& Options);

    TSpaceEraser& FEraser;
    int32_t FWriteSize;
    std::unique_ptr<TWipeMethod> FMethod;
    std::string FWatermark;
    TShowProgressEvent FOwnerProgress;  // the eraser's handler before the run took it, restored after
    TDriveChoice FDrive;      // the drive being marked
    int64_t FFreeSpace = -1;  // its free space, once measured
    int64_t FProgress = 0;    // bytes written so far
    int FRetries = 0;
    int64_t FSucceededAtLastFailure = -1;
    std::vector<std::string> FLeftBehind;
    bool FStopped = false;
    bool FCompressed = false;  // a piece of this drive is stored compressed
};

}  // namespace marking
