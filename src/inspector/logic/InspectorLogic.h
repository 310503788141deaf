#pragma once
// TInspectorLogic: everything the inspector window decides, without a toolkit. It owns the
// direct disk component and the buffers, knows the current drive and sector, turns the user's
// actions (a drive picked, a scroll step, a typed number, a search) into reads, and tells its
// view what to show and which message to give. The Qt window and the Win32 window are views of
// it: they show what it says and pass on what the user did.
//
// Texts are UTF-8. Sector numbers are 64-bit; the scroll bar's range is int, so a drive of more
// sectors than that is mapped onto it, and the logic keeps the exact sector the bar stands for.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "inspector/DirectDisk.h"
#include "inspector/SectorSearch.h"
#include "platform/Platform.h"

namespace inspector {

inline constexpr const char* ApplicationTitleText = "Ferrovane Diskloupe";

// A number with its digits grouped by `separator` ("31,500"); no grouping when it is 0.
[[nodiscard]] std::string GroupDigits(int64_t value, char32_t separator);
// Text to a signed 64-bit number as the inspector's fields take it: leading blanks, an optional
// sign, then decimal digits or hex digits after "$" or "0x". Nothing when it is not one.
[[nodiscard]] std::optional<int64_t> ParseInt64(const std::string& text);

enum class TMessageIcon { miError, miInformation, miQuestion };

struct TMessage {
    TMessageIcon Icon = TMessageIcon::miError;
    std::string Caption;
    std::string Text;
    bool YesNo = false;  // Yes and No instead of OK
};

// The kinds of scroll notification a scroll bar reports.
enum class TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };

// What a window shows. The logic calls these; each does nothing but show.
class IInspectorView {
public:
    virtual ~IInspectorView() = default;
    // The picker's item of this drive (or device path, for TDirDisk::DevicePathDrive) becomes the
    // selected one; letter 0: none.
    virtual void ShowPickerSelection(char letter, const std::string& devicePath) = 0;
    // The two labels beside the scroll bar (two lines each, or empty) and whether the sector
    // edit, the scroll bar and the search can be used.
    virtual void ShowRange(const std::string& firstSector, const std::string& lastSector, bool usable) = 0;
    virtual void ShowScrollRange(int maximum, int pageStep) = 0;
    virtual void ShowScrollPosition(int position) = 0;
    virtual void ShowSectorNumber(const std::string& text) = 0;
    // The hex view's whole content: bytes (selection and mark cleared, caret on the first row),
    // a sector that could not be read (size greyed bytes and why), or no bytes and a notice.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual void ShowBytes(const uint8_t* data, int size) = 0;
    virtual void ShowUnreadable(int size, const std::string& reason) = 0;
    virtual void ShowNotice(const std::string& notice) = 0;
    virtual void ShowMark(int offset, int length) = 0;
    virtual void ShowCaret(int offset) = 0;
    virtual void ShowStatus(const std::string& text) = 0;
    // A modal message box; true when answered Yes (or OK).
    virtual bool ShowMessage(const TMessage& message) = 0;
};

// What the window's hex view reports of itself.
struct TCaretState {
    int Offset = 0;          // the byte the caret is on
    int SelectionLength = 0;
};

// The search dialog's choices.
enum class TSearchStart { ssFirstSector, ssLastSector, ssSector };
struct TSearchOptions {
    TSearchStart Start = TSearchStart::ssLastSector;
    int64_t FromSector = 0;
    TSearchDirection Direction = TSearchDirection::sdBackward;
    std::string Text;  // UTF-8, as typed; looked for in every encoding either system writes
};

// Where a search ended, for the window and the dialog.
enum class TSearchOutcome { soNone, soFound, soNotFound, soCancelled };

class TInspectorLogic {
public:
    static constexpr uint32_t ReadBufferHigh = 262144;
    // Sector numbers up to this many map one to one onto the scroll bar; above, they are scaled.
    static constexpr int64_t BarRange = int64_t{1} << 30;

    explicit TInspectorLogic(platform::IPlatform& platform = platform::Platform());

    void SetView(IInspectorView* view) { view_ = view; }
    // The locale's thousands separator for the numbers shown (',' unless told otherwise).
    void SetGroupSeparator(char32_t separator) { separator_ = separator; }
    [[nodiscard]] std::string FormatNumber(int64_t value) const { return GroupDigits(value, separator_); }

    // ---- The user's actions --------------------------------------------------------------------
    // Window creation, with the letters of the picker's drives in their order: the picker's
    // first choice (C:, or its second drive when there is none) is taken as the user's, then C:
    // is selected (which says so when there is no C: and goes back to that first choice).
    void Start(const std::vector<char>& pickerLetters);
    // A drive picked (or asked for by the program); on failure a message and back to the drive
    // before, once; when that fails as well, no drive.
    void SelectDrive(char letter);
    void SelectDevice(const std::string& path);
    // A scroll notification; position is the bar's own (for scPosition after a drag).
    void Scroll(TScrollCode code, int position = 0);
    // A wheel turn over the scroll bar: moves its position by whole sectors, reading nothing; the
    // end of the scroll (scEndScroll) then shows the sector.
    void ScrollBy(int64_t sectors);
    // Enter in the sector edit with its text.
    void EnterSector(const std::string& text);
    // Shows the sector that holds a byte of the drive with the caret on it; false when the byte
    // lies beyond the drive.
    bool GoToByte(uint64_t byte);
    // The text typed into "Go to byte offset"; a message when it is no byte of the drive.
    void GoToByteText(const std::string& text);
    // The caret moved in the hex view.
    void CaretMoved(const TCaretState& caret);
    void ShowSector(int64_t sector);

    // ---- State ------------------------------------------------------------------------------------
    [[nodiscard]] bool HasDrive() const { return hasDrive_; }
    [[nodiscard]] int64_t CurrentSector() const { return shownSector_; }
    [[nodiscard]] int64_t ScrollSector() const { return scrollSector_; }
    [[nodiscard]] int64_t LastSector() const { return lastSector_; }
    [[nodiscard]] int64_t PageSectors() const { return pageSectors_; }
    [[nodiscard]] const std::string& LastSectorText() const { return lastSectorText_; }
    [[nodiscard]] bool IsFloppy() const { return isFloppy_; }
    [[nodiscard]] uint8_t FloppyFormat() const { return floppyFormat_; }
    [[nodiscard]] uint64_t BytesPerSector() const;
    [[nodiscard]] int64_t CaretByte() const;
    [[nodiscard]] int BarOf(int64_t sector) const;
    [[nodiscard]] int64_t SectorOfBar(int position) const;
    [[nodiscard]] const std::string& Notice() const { return notice_; }
    // The bytes the view shows (ViewBuffer's first ShownBytes).
    [[nodiscard]] int ShownBytes() const { return shownBytes_; }
    [[nodiscard]] bool ShownUnreadable() const { return unreadable_; }
    // "Sector 1,234    Offset 0x10 (16)    Byte 0x... (...)", the selection, and the encoding of
    // the hit the caret is in.
    [[nodiscard]] std::string StatusText(const TCaretState& caret) const;

    TDirDisk TheDirectDisk;
    std::vector<uint8_t> ReadBuffer;  // 262,145 bytes, destination of every read
    std::vector<uint8_t> ViewBuffer;  // the bytes handed to the view

    // ---- Administrator rights (reading raw sectors needs them) --------------------------------
    // Whether the program can start itself again with them; when it can, a drive that fails
    // while they are missing brings the offer, and OnRestartWithRights runs when it is taken.
    std::function<bool()> CanRestartWithRights;
    std::function<void()> OnRestartWithRights;
    // Why they were not granted, when they were asked for (at start, or by a restart); a drive's
    // failure then says so instead of offering the restart again.
    void SetRefusedReason(const std::string& reason) { refusedReason_ = reason; }
    // The restart was refused: the notice says so, and a message.
    void RightsRefused(const std::string& reason);

    // ---- Search -----------------------------------------------------------------------------------
    struct TSearchState {
        std::string LastText;  // the last search's text (UTF-8), for Find Next and Previous
        int64_t FoundSector = -1;
        int32_t FoundOffset = -1;
        int32_t FoundLength = 0;    // bytes of the text in the encoding found (of UTF-8 before a hit)
        std::string FoundEncoding;  // "UTF-8", "Windows-1252", "UTF-16LE", "ASCII", ...
        TSearchOutcome Outcome = TSearchOutcome::soNone;
        uint64_t UnreadableSectors = 0;
    };
    [[nodiscard]] const TSearchState& Search() const { return search_; }
    // The dialog's progress and cancel, during a search.
    std::function<void(uint64_t sector)> OnSearchProgress;
    std::function<bool()> OnSearchMessages;
    // The sector a search with these options starts from; nothing when it lies beyond the drive.
    [[nodiscard]] std::optional<uint64_t> SearchStartSector(const TSearchOptions& options) const;
    // The search of the dialog. Leaves the result in Search(); ShowSearchResult then shows it.
    void RunSearch(const TSearchOptions& options);
    // Find Next (forward) or Previous from the last hit, or from the caret without one. False
    // when there is no last text (the window opens the dialog instead).
    bool FindAgain(bool forward);
    // The dialog was opened again: nothing found yet (the last text is kept for Find Next).
    void ForgetResult();
    // The hit in view with its bytes marked and the caret on it, or "not found".
    void ShowSearchResult();
    // The dialog's texts.
    [[nodiscard]] static std::string SearchCaption(const std::string& text) { return "Searching for " + text; }
    [[nodiscard]] static std::string DirectionText(TSearchDirection direction);
    [[nodiscard]] std::string ProgressText(uint64_t sector) const;
    // The gauge of the search's progress holds int: a drive of more sectors is shown scaled.
    [[nodiscard]] int GaugeMaximum() const;
    [[nodiscard]] int GaugeValue(uint64_t sector) const;
    // "Search from sector" takes the sectors from 0 to the last one and starts where the user is.
    [[nodiscard]] int64_t SearchFromSectorMaximum() const;
    [[nodiscard]] bool Searching() const { return searching_; }

private:
    void ShowSelection(const std::string& name, char previousLetter, const std::string& previousPath, bool previousValid);
    void CheckFloppyDrive();
    [[nodiscard]] std::string RefusalReason(uint64_t count) const;
    void EnterNoDrive();
    void ApplyMark();
    void RunSearchFrom(const std::string& text, uint64_t fromByte, TSearchDirection direction);

    platform::IPlatform& platform_;
    IInspectorView* view_ = nullptr;
    char32_t separator_ = U',';
    std::string refusedReason_;

    bool hasDrive_ = false;
    bool fallingBack_ = false;
    int64_t lastSector_ = 0;
    int64_t pageSectors_ = 0;
    int64_t scrollSector_ = 0;
    int64_t shownSector_ = 0;
    std::string lastSectorText_;
    bool isFloppy_ = false;
    uint8_t floppyFormat_ = 0;
    int shownBytes_ = 0;
    bool unreadable_ = false;
    TCaretState caret_;
    std::string notice_;
    // The last hit, marked wherever the view shows its bytes; -1 when there is none.
    int64_t markByte_ = -1;
    int64_t markLength_ = 0;
    TSearchState search_;
    bool searching_ = false;
};

}  // namespace inspector
