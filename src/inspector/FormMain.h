#pragma once
// TfrmMain: the inspector's main window. The user picks a drive (or an image or device by
// path), sees one raw sector at a time as a hex dump, and moves through the sectors with the
// scroll bar or a typed sector number. What it shows and every decision are TInspectorLogic's
// (the Win32 window shows the same logic); the window shows and passes on the user's actions.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "inspector/DirectDisk.h"
#include "inspector/logic/InspectorLogic.h"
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

class TfrmMain : public QWidget, private IInspectorView {
    Q_OBJECT
    platform::IPlatform& platform_;

public:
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
    // What the window shows and what it does with the user's actions; the window only shows it.
    TInspectorLogic Logic;
    TDirDisk& TheDirectDisk;
    std::vector<uint8_t>& ReadBuffer;  // 262,145 bytes, destination of every read
    std::vector<uint8_t>& ViewBuffer;  // the bytes handed to the viewer
    QString LastSectorText;
    // The search dialog, created by the program after the window; not owned.
    TfrmSearch* frmSearch = nullptr;

    // ---- Operations -----------------------------------------------------------------------------------
    void ShowSector(int64_t sector) { Logic.ShowSector(sector); }
    void SelectDrive(char letter) { Logic.SelectDrive(letter); }
    // An image file or block device by path, with the same checks and fall-back as a drive.
    void SelectDevice(const QString& path) { Logic.SelectDevice(path.toLocal8Bit().toStdString()); }
    // True while a drive (or device) is open; false on "no drive" after a failed selection.
    [[nodiscard]] bool HasDrive() const { return Logic.HasDrive(); }
    // The sector in the view, and the one the scroll bar stands for (one step ahead while a
    // scroll action runs).
    [[nodiscard]] int64_t CurrentSector() const { return Logic.CurrentSector(); }
    [[nodiscard]] int64_t ScrollSector() const { return Logic.ScrollSector(); }
    [[nodiscard]] int64_t LastSector() const { return Logic.LastSector(); }
    // The scroll bar's position for a sector, and the sector of a position.
    [[nodiscard]] int BarOf(int64_t sector) const { return Logic.BarOf(sector); }
    [[nodiscard]] int64_t SectorOfBar(int position) const { return Logic.SectorOfBar(position); }
    // Shows the sector that holds a byte of the drive with the caret on it; false when the
    // byte lies beyond the drive.
    bool GoToByte(uint64_t byte) { return Logic.GoToByte(byte); }
    // The last search's text again from the last hit: forward (F3) or backward (Shift+F3).
    void FindAgain(bool forward);
    void GoToOffsetClick();

    // ---- Event handlers -------------------------------------------------------------------------------
    void FormCreate();
    void cbDrivesChange();
    void panTopResize();
    // Answers whether the key was swallowed.
    bool ediCurSectorKeyPress(int key);
    void cmdSearchClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ---- IInspectorView ---------------------------------------------------------------------------
    void ShowPickerSelection(char letter, const std::string& devicePath) override;
    void ShowRange(const std::string& firstSector, const std::string& lastSector, bool usable) override;
    void ShowScrollRange(int maximum, int pageStep) override;
    void ShowScrollPosition(int position) override;
    void ShowSectorNumber(const std::string& text) override;
    void BeginUpdate() override;
    void EndUpdate() override;
    void ShowBytes(const uint8_t* data, int size) override;
    void ShowUnreadable(int size, const std::string& reason) override;
    void ShowNotice(const std::string& notice) override;
    void ShowMark(int offset, int length) override;
    void ShowCaret(int offset) override;
    void ShowStatus(const std::string& text) override;
    bool ShowMessage(const TMessage& message) override;

    void OnScrollAction(int action);
    void ShowSearchResult();
    void RestartWithRights();

    // A scroll action has run and its end (the button or key let go) is still to come.
    bool scrollPending_ = false;
    // Inside the scroll bar's action notification, which applies the slider's position after it.
    bool inScrollAction_ = false;
};

}  // namespace inspector
