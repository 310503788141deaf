#pragma once
// TfrmMain: the inspector's main window. The user picks a drive (or an image or device by
// path), sees one raw sector at a time as a hex dump, and moves through the sectors with the
// scroll bar or a typed sector number. Disk work is TheDirectDisk's; the window only shows.
//
// Sector numbers are 64-bit. The scroll bar's range is int, so a drive of more sectors than
// that is mapped onto it; the window keeps the exact sector the bar stands for.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "inspector/DirectDisk.h"
#include "platform/Platform.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QStatusBar;

namespace inspector {

class TDrivePicker;
class THexView;
class TfrmSearch;

// A sector number as the user reads it: digits grouped by the locale's thousands separator.
[[nodiscard]] QString FormatSectorNumber(int64_t value);
// Text to a signed 64-bit number the way the inspector's fields take it: leading blanks, an
// optional sign, then decimal digits or hex digits after "$" or "0x". False when it is not one.
[[nodiscard]] bool TextToInt64(const QString& text, int64_t& value);

class TfrmMain : public QWidget {
    Q_OBJECT
    platform::IPlatform& platform_;

public:
    // The kinds of scroll notification, as the scroll bar reports them.
    enum class TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };

    static constexpr uint32_t ReadBufferHigh = 262144;

    explicit TfrmMain(platform::IPlatform& platform = platform::Platform(), QWidget* parent = nullptr);
    ~TfrmMain() override;

    // ---- Controls ---------------------------------------------------------------------------------
    QFrame* panTop = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    TDrivePicker* cbDrives = nullptr;
    QFrame* Panel2 = nullptr;
    QPushButton* cmdSearch = nullptr;
    QFrame* panTopScroller = nullptr;
    QLabel* txtFirstSector = nullptr;
    QLabel* txtLastSector = nullptr;
    QLabel* ediCurSectorLabel = nullptr;
    QLineEdit* ediCurSector = nullptr;
    QScrollBar* TheSectorScroller = nullptr;
    THexView* TheHexViewer = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    // In the status line: the caret's sector, offset in it and byte on the drive.
    QLabel* txtPosition = nullptr;
    QAction* actFindNext = nullptr;      // F3
    QAction* actFindPrevious = nullptr;  // Shift+F3
    QAction* actGoToOffset = nullptr;    // Ctrl+G

    // ---- Data ---------------------------------------------------------------------------------------
    TDirDisk TheDirectDisk;
    std::vector<uint8_t> ReadBuffer;  // 262,145 bytes, destination of every read
    std::vector<uint8_t> ViewBuffer;  // the bytes handed to the viewer; the search's work area
    QString LastSectorText;
    uint8_t FloppyFormat = 0;
    bool IsFloppy = false;
    // The search dialog, created by the program after the window; not owned.
    TfrmSearch* frmSearch = nullptr;

    // ---- Operations -----------------------------------------------------------------------------------
    void ShowSector(int64_t sector);
    void SelectDrive(char letter);
    // An image file or block device by path, with the same checks and fall-back as a drive.
    void SelectDevice(const QString& path);
    void CheckFloppyDrive();
    // True while a drive (or device) is open; false on "no drive" after a failed selection.
    [[nodiscard]] bool HasDrive() const { return hasDrive_; }
    // The sector in the view, and the one the scroll bar stands for (one step ahead while a
    // scroll action runs).
    [[nodiscard]] int64_t CurrentSector() const { return shownSector_; }
    [[nodiscard]] int64_t ScrollSector() const { return scrollSector_; }
    [[nodiscard]] int64_t LastSector() const { return lastSector_; }
    // The scroll bar's position for a sector, and the sector of a position.
    [[nodiscard]] int BarOf(int64_t sector) const;
    [[nodiscard]] int64_t SectorOfBar(int position) const;
    // Shows the sector that holds a byte of the drive with the caret on it; false when the
    // byte lies beyond the drive.
    bool GoToByte(uint64_t byte);
    // The last search's text again from the last hit: forward (F3) or backward (Shift+F3).
    void FindAgain(bool forward);
    void GoToOffsetClick();

    // ---- Event handlers -------------------------------------------------------------------------------
    void FormCreate();
    void cbDrivesChange();
    void panTopResize();
    void TheSectorScrollerScroll(TScrollCode scrollCode);
    // Answers whether the key was swallowed.
    bool ediCurSectorKeyPress(int key);
    void cmdSearchClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TSelection {
        bool Valid = false;
        char Letter = 0;   // a drive letter, or TDirDisk::DevicePathDrive
        QString Path;      // the device path for DevicePathDrive
    };
    void ShowSelection(const QString& name, const TSelection& previous);
    // Why a drive with this many sectors was not shown.
    [[nodiscard]] QString RefusalReason(uint64_t count) const;
    void EnterNoDrive();
    void OnScrollAction(int action);
    [[nodiscard]] TSelection Current() const;
    void ShowSearchResult();
    void ApplyMark();
    void UpdateStatus();
    [[nodiscard]] uint64_t BytesPerSector() const;

    bool hasDrive_ = false;
    bool fallingBack_ = false;
    bool triedAtStart_ = false;
    bool scrollPending_ = false;
    int64_t lastSector_ = 0;
    int64_t pageSectors_ = 0;
    int64_t scrollSector_ = 0;
    int64_t shownSector_ = 0;
    // The last hit, marked wherever the view shows its bytes; -1 when there is none.
    int64_t markByte_ = -1;
    int64_t markLength_ = 0;
    // Shown in the view while no drive is open.
    QString noDriveNotice_;
    // Why administrator rights were not had, when they were asked for (from the menu, or the
    // restart); empty otherwise.
    QString refusedReason_;
};

}  // namespace inspector
