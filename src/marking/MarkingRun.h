#pragma once
// One run of the watermark over drives, as the wizard and `fvn write` both make it: the text
// pass, the eraser's settings, one answer to failed operations, and one verdict per drive. A
// drive is its volume: the run pins the drive's root for as long as it writes there, and a
// volume that is no longer mounted where the user chose it fails the drive.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/SpaceEraser.h"
#include "marking/MarkingDefaults.h"
#include "platform/Platform.h"

namespace marking {

// The longest watermark: one pattern block. A longer text would leave the block all spaces.
inline constexpr size_t MaxWatermarkBytes = 65536;

// Empty when the text can be written; else why not ("the watermark text is empty").
[[nodiscard]] std::string WatermarkProblem(const std::string& Text);

// A drive as the user chose it: the letter and what was mounted there at the time.
struct TDriveChoice {
    char Letter = 0;
    std::string MountPoint;
    std::string Device;
    platform::VolumeIdentity Identity;
};

// The drive behind a letter as it is now; nothing when there is no such drive or its root
// cannot be reached.
[[nodiscard]] std::optional<TDriveChoice> ChooseDrive(char Letter);

// "E: (/media/usb, /dev/sdb1)", or "E: (/media/usb)" without a device.
[[nodiscard]] std::string DriveLabel(const TDriveChoice& Drive);

// "2,023.6 MB" (millions of bytes, one decimal).
[[nodiscard]] std::string Megabytes(int64_t Bytes);

enum class TVerdict { Marked, NoFreeSpace, Failed, Stopped };

struct TDriveResult {
    TDriveChoice Drive;
    TVerdict Verdict = TVerdict::Failed;
    std::string Reason;        // why a drive failed, in the user's words
    bool NeedsRights = false;  // the drive refused new files: marking needs administrator rights
    int64_t FreeSpace = -1;    // bytes the run set out to fill; -1 when it never got that far
    int64_t BytesWritten = 0;  // bytes written into the free space and flushed to the device
    int64_t HeldBack = 0;      // free bytes reserved for the administrator, out of this run's reach
    bool StoredCompressed = false;  // the file system compressed what was written: the raw disk hides the text
    std::vector<std::string> LeftBehind;  // temporary files that could not be deleted

    // "Drive E: (/media/usb, /dev/sdb1) marked (2,023.6 MB written)", "... failed: reason", ...
    [[nodiscard]] std::string Summary() const;
    int32_t NamedPieces = 0;   // temporary files that kept their names: a killed run would leave them

    // What the user should know besides the verdict: free space reserved for the administrator
    // that was not reached, temporary files that had to keep their names.
    [[nodiscard]] std::vector<std::string> Notes() const;
};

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

    // Fills the drive's free space and judges the result.
    [[nodiscard]] TDriveResult MarkDrive(const TDriveChoice& Drive);

    // Asks the drive being written to stop (it ends Stopped, its files deleted).
    void RequestStop();
    [[nodiscard]] bool Stopped() const;

    // Raised once a drive's free space is known, and after every write with the bytes so far.
    std::function<void(const TDriveChoice& Drive, int64_t Total)> OnDriveStart;
    std::function<void(int64_t Progress, int64_t Total)> OnProgress;

    // How long to wait before a failed operation is tried again.
    std::chrono::milliseconds RetryPause{100};
    // Tries of a failed operation before the drive is given up.
    static constexpr int MaxRetries = 3;

private:
    void AnswerFailure(TErrorHandlingDecision& Decision);
    void Judge(TDriveResult& Result, bool Filled) const;

    TSpaceEraser& FEraser;
    std::unique_ptr<TWipeMethod> FMethod;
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
