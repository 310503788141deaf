#pragma once
// TfrmMain, the inspector window as a Win32 window: the drive picker on its gray band, the
// sector labels, edit and scroll bar, the hex view and the status bar. It is a view of
// TInspectorLogic: it shows what the logic says and passes on what the user did.
// The cores first: their headers use names that <windows.h> defines as macros.
#include "inspector/logic/InspectorLogic.h"
#include "inspector/win32/SearchDialog.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace inspector::win32 {

// Control ids, for the tests that drive the window by messages.
enum : int {
    idDrives = 101,
    idSearch,
    idFirstSector,
    idLastSector,
    idCurSectorLabel,
    idCurSector,
    idSectorScroller,
    idHexViewer,
    idStatusBar,
};

inline constexpr wchar_t MainWindowClass[] = L"FerrovaneDiskloupe";

class TfrmMain : public IInspectorView {
public:
    explicit TfrmMain(HINSTANCE instance);
    ~TfrmMain() override;

    // Creates the window and the search dialog, selects the first drive and shows the window.
    bool Create(int show);
    [[nodiscard]] HWND Window() const { return window_; }
    // Keys of the window (F3, Shift+F3, Ctrl+G, Ctrl+F); true when the message was one.
    bool TranslateKeys(MSG& msg);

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

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK SectorEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    HWND Add(const wchar_t* cls, const wchar_t* text, DWORD style, int id, DWORD exStyle = 0, HFONT font = nullptr);
    void FillPicker();
    void panTopResize();
    void Paint();
    void cbDrivesChange();
    void TheSectorScrollerScroll(WPARAM wParam);
    void cmdSearchClick();
    void FindAgain(bool forward);
    void GoToOffsetClick();
    [[nodiscard]] int S(int v) const { return MulDiv(v, dpi_, 96); }

    HINSTANCE instance_;
    TInspectorLogic logic_;
    std::unique_ptr<TfrmSearch> frmSearch_;
    HWND window_ = nullptr;
    HWND cbDrives_ = nullptr, cmdSearch_ = nullptr, txtFirstSector_ = nullptr, txtLastSector_ = nullptr;
    HWND ediCurSectorLabel_ = nullptr, ediCurSector_ = nullptr, TheSectorScroller_ = nullptr, TheHexViewer_ = nullptr;
    HWND StatusBar1_ = nullptr;
    HFONT arial_ = nullptr, arialBold_ = nullptr, arialSmall_ = nullptr;
    HACCEL keys_ = nullptr;
    int dpi_ = 96;
    // The letter of each picker item.
    std::vector<char> letters_;
};

}  // namespace inspector::win32
