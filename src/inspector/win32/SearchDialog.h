#pragma once
// TfrmSearch, the "Search watermark" dialog as a Win32 window: the options page (where to
// start, which way, the text) and the progress page (where the search is, Cancel). It is made
// once when the program starts and shown modally over the inspector window; the search itself
// and every text it shows come from TInspectorLogic.
// The cores first: their headers use names that <windows.h> defines as macros.
#include "inspector/logic/InspectorLogic.h"

#include <windows.h>

#include <string>
#include <vector>

namespace inspector::win32 {

// Control ids, for the tests that drive the dialog by messages.
enum : int {
    idSearchFromFirstSector = 201,
    idSearchFromLastSector,
    idSearchFromSector,
    idSearchFromSectorEdit,
    idSearchFromSectorUpDown,
    idSearchForward,
    idSearchBackward,
    idSearchText,
    idSearchButton,
    idSearchCancel,
    idSearchProgressText,
    idSearchProgress,
    idSearchDirection,
    idSearchCancelSearch,
};

inline constexpr wchar_t SearchDialogClass[] = L"FerrovaneSearchDialog";

class TfrmSearch {
public:
    TfrmSearch(HINSTANCE instance, HWND owner, TInspectorLogic& logic);
    ~TfrmSearch();
    TfrmSearch(const TfrmSearch&) = delete;
    TfrmSearch& operator=(const TfrmSearch&) = delete;

    // Shows the options page modally; returns when the dialog has closed (after a search, or
    // cancelled). The result is in the logic's Search().
    void ShowModal();
    // Find Next or Previous: the progress page, modal for as long as the search runs. False when
    // there is no text to search again.
    bool FindAgain(bool forward);
    [[nodiscard]] HWND Window() const { return window_; }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    HWND Add(const wchar_t* cls, const std::wstring& text, DWORD style, int x, int y, int w, int h, int id, DWORD exStyle = 0);
    void FormShow();
    void ShowPage(int page);
    void SetOuterHeight(int outer);
    void ShowProgressPage(const std::wstring& text, TSearchDirection direction);
    void cmdSearchClick();
    void Close() { closed_ = true; }
    // Runs the modal loop until closed_.
    void RunModal();
    bool ProcessMessages();
    [[nodiscard]] int S(int v) const { return MulDiv(v, dpi_, 96); }

    HINSTANCE instance_;
    HWND owner_;
    TInspectorLogic& logic_;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    int dpi_ = 96;
    std::vector<HWND> options_;
    std::vector<HWND> progress_;
    bool closed_ = true;
    bool cancelRequested_ = false;
    bool searching_ = false;
};

}  // namespace inspector::win32
