/*
 * Builds and runs the search dialog. The constructor lays out both pages once, in 96-dpi units
 * scaled to the screen, and hooks the logic's progress and message callbacks to this dialog.
 * ShowModal fills the options page from the logic's current state and pumps messages until Close.
 * Pressing Search switches to the progress page and runs the logic's search on this same thread,
 * and ProcessMessages keeps the dialog responsive while it runs. FindAgain skips the options page
 * and shows only the progress page while the logic repeats the last search. The flags closed_,
 * searching_ and cancelRequested_ link Handle's button and key events to these loops and to the
 * running search.
 */
#include "inspector/win32/SearchDialog.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>

#include "common/win32/ModalWindow.h"
#include "common/win32/WideText.h"

namespace inspector::win32 {

namespace {
constexpr int kClientWidth = 496;
constexpr int kClientHeight = 308;

// The buffer is one longer than the text for the terminating NUL, then cut to the count
// GetWindowTextW reports, so the result holds no trailing NUL.
std::wstring TextOf(HWND control) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
}  // namespace

TfrmSearch::TfrmSearch(HINSTANCE instance, HWND owner, TInspectorLogic& logic) : instance_(instance), owner_(owner), logic_(logic) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = SearchDialogClass;
    RegisterClassExW(&wc);

    // Screen dpi read once from the owner; S scales every layout number by it, so at 144 dpi S(13)
    // is 20 pixels.
    HDC dc = GetDC(owner);
    dpi_ = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(owner, dc);
    font_ = CreateFontW(-S(13), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, L"Arial");

    // A fixed dialog frame with the close box only.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    const DWORD exStyle = WS_EX_DLGMODALFRAME;
    RECT outer{0, 0, S(kClientWidth), S(kClientHeight)};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    window_ = CreateWindowExW(exStyle, SearchDialogClass, L"Search watermark", style, 0, 0, outer.right - outer.left,
                              outer.bottom - outer.top, owner, nullptr, instance, this);

    // ---- Options page ---------------------------------------------------------------------------
    // Tab order: Search, Cancel, the start group, the direction group, the text.
    options_.push_back(Add(L"BUTTON", L"Search", WS_TABSTOP, 318, 268, 75, 25, idSearchButton));
    options_.push_back(Add(L"BUTTON", L"Cancel", WS_TABSTOP, 405, 268, 75, 25, idSearchCancel));
    options_.push_back(Add(L"BUTTON", L" Where to start the search ", BS_GROUPBOX, 8, 8, 480, 110, -1));
    options_.push_back(Add(L"BUTTON", L"Search from the first sector", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 22, 32, 300, 20,
                           idSearchFromFirstSector));
    options_.push_back(Add(L"BUTTON", L"Search from the last sector", BS_AUTORADIOBUTTON, 22, 58, 300, 20, idSearchFromLastSector));
    options_.push_back(Add(L"BUTTON", L"Search from sector", BS_AUTORADIOBUTTON, 22, 84, 140, 20, idSearchFromSector));
    HWND spin = Add(L"EDIT", L"0", WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL, 170, 83, 130, 24, idSearchFromSectorEdit, WS_EX_CLIENTEDGE);
    options_.push_back(spin);
    HWND upDown = CreateWindowExW(0, UPDOWN_CLASSW, L"", WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS | UDS_SETBUDDYINT,
                                  0, 0, 0, 0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(idSearchFromSectorUpDown)),
                                  instance, nullptr);
    options_.push_back(upDown);
    options_.push_back(Add(L"BUTTON", L" Search direction ", BS_GROUPBOX, 8, 126, 480, 80, -1));
    options_.push_back(Add(L"BUTTON", L"Forward", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 22, 150, 200, 20, idSearchForward));
    options_.push_back(Add(L"BUTTON", L"Backward", BS_AUTORADIOBUTTON, 22, 176, 200, 20, idSearchBackward));
    // The label 3 pixels left of the edit, the two across the page.
    const std::wstring label = L"Text from the watermark to search: ";
    dc = GetDC(window_);
    HGDIOBJ old = SelectObject(dc, font_);
    SIZE extent{};
    GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(window_, dc);
    // The label's width in pixels is turned back into 96-dpi units, because Add scales it again.
    // At 144 dpi a 300-pixel extent gives 200 + 1 = 201 units and so a control 301 pixels wide.
    const int labelWidth = MulDiv(extent.cx, 96, dpi_) + 1;
    options_.push_back(Add(L"STATIC", label, SS_LEFT | SS_CENTERIMAGE, 8, 222, labelWidth, 24, -1));
    // The edit starts 3 units right of the label and runs to 488, the right edge of the group
    // boxes (8 + 480). With a 201-unit label it starts at 212 and is 276 units wide.
    options_.push_back(Add(L"EDIT", L"", WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL, 8 + labelWidth + 3, 222, 488 - (8 + labelWidth + 3),
                           24, idSearchText, WS_EX_CLIENTEDGE));
    // Radio buttons as wide as their captions, so the spin edit sits just beside the third.
    for (int id : {idSearchFromFirstSector, idSearchFromLastSector, idSearchFromSector, idSearchForward, idSearchBackward}) {
        HWND radio = GetDlgItem(window_, id);
        const std::wstring caption = TextOf(radio);
        HDC measure = GetDC(window_);
        HGDIOBJ previous = SelectObject(measure, font_);
        SIZE size{};
        GetTextExtentPoint32W(measure, caption.c_str(), static_cast<int>(caption.size()), &size);
        SelectObject(measure, previous);
        ReleaseDC(window_, measure);
        RECT r{};
        GetWindowRect(radio, &r);
        // GetWindowRect gives screen coordinates; mapping both corners into the dialog gives the
        // radio's left edge used to place the spin edit.
        MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
        // The width is the caption's pixel width plus S(22) for the radio circle and its gap, in
        // pixels, since SetWindowPos takes no units.
        SetWindowPos(radio, nullptr, 0, 0, size.cx + S(22), r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
        if (id == idSearchFromSector)
            SetWindowPos(spin, nullptr, r.left + size.cx + S(22) + S(8), S(83), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    // The buddy is set after the spin edit has moved, so the right-aligned up-down control
    // attaches to the edit's final place.
    SendMessageW(upDown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(spin), 0);
    // Defaults: start from the last sector, search backward.
    CheckRadioButton(window_, idSearchFromFirstSector, idSearchFromSector, idSearchFromLastSector);
    CheckRadioButton(window_, idSearchForward, idSearchBackward, idSearchBackward);

    // ---- Progress page --------------------------------------------------------------------------
    progress_.push_back(Add(L"STATIC", L"", SS_LEFT, 16, 24, 465, 18, idSearchProgressText));
    HWND gauge = Add(PROGRESS_CLASSW, L"", PBS_SMOOTH, 16, 50, 465, 20, idSearchProgress);
    SendMessageW(gauge, PBM_SETBARCOLOR, 0, RGB(0, 0, 128));
    SendMessageW(gauge, PBM_SETBKCOLOR, 0, RGB(255, 255, 255));
    progress_.push_back(gauge);
    progress_.push_back(Add(L"STATIC", L"", SS_CENTER, 16, 84, 465, 18, idSearchDirection));
    progress_.push_back(Add(L"BUTTON", L"Cancel", WS_TABSTOP, 210, 128, 75, 25, idSearchCancelSearch));
    // Add creates controls without WS_VISIBLE, so nothing on either page shows until ShowPage.
    ShowPage(0);

    // The logic calls this with the sector it has reached; the gauge position and the text both
    // come from the logic.
    logic_.OnSearchProgress = [this](uint64_t sector) {
        SendDlgItemMessageW(window_, idSearchProgress, PBM_SETPOS, static_cast<WPARAM>(logic_.GaugeValue(sector)), 0);
        SetDlgItemTextW(window_, idSearchProgressText, common::WideFromUtf8(logic_.ProgressText(sector)).c_str());
    };
    // The logic polls this during a search; the answer is whether a cancel was asked for since the
    // search began.
    logic_.OnSearchMessages = [this] { return ProcessMessages(); };
}

TfrmSearch::~TfrmSearch() {
    // Both callbacks capture this, so they are cleared before the dialog goes away.
    logic_.OnSearchProgress = nullptr;
    logic_.OnSearchMessages = nullptr;
    if (window_) DestroyWindow(window_);
    DeleteObject(font_);
}

HWND TfrmSearch::Add(const wchar_t* cls, const std::wstring& text, DWORD style, int x, int y, int w, int h, int id, DWORD exStyle) {
    // Position and size are given in 96-dpi units and scaled here.
    HWND control = CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | style, S(x), S(y), S(w), S(h), window_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
}

LRESULT CALLBACK TfrmSearch::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The this passed to CreateWindowExW arrives with WM_NCCREATE and is kept in the window's user
    // data.
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<TfrmSearch*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // window_ is still null until CreateWindowExW returns, so the messages sent during creation
    // get default handling.
    if (self == nullptr || self->window_ == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

LRESULT TfrmSearch::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case idSearchButton: cmdSearchClick(); return 0;
        case idSearchCancel: Close(); return 0;
        case idSearchCancelSearch: cancelRequested_ = true; return 0;
        // Esc reaches here as IDCANCEL through IsDialogMessageW.
        case IDCANCEL:  // Esc: while searching it asks the search to stop
            if (searching_) cancelRequested_ = true;
            else Close();
            return 0;
        default: break;
        }
        break;
    case WM_CLOSE:
        // The close box behaves like Esc: during a search it only asks it to stop, and the dialog
        // closes once the search returns.
        if (searching_) cancelRequested_ = true;
        else Close();
        return 0;
    case WM_CTLCOLORSTATIC:
        // Labels and group boxes draw their text without a background of their own, over the
        // button-face brush.
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    default: break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void TfrmSearch::ShowPage(int page) {
    // Page 0 is the options page and page 1 the progress page; any other value hides both.
    for (HWND c : options_) ShowWindow(c, page == 0 ? SW_SHOW : SW_HIDE);
    for (HWND c : progress_) ShowWindow(c, page == 1 ? SW_SHOW : SW_HIDE);
}

void TfrmSearch::SetOuterHeight(int outer) {
    RECT r{};
    GetWindowRect(window_, &r);
    // The outer height is in 96-dpi units; the width stays.
    SetWindowPos(window_, nullptr, 0, 0, r.right - r.left, S(outer), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfrmSearch::FormShow() {
    logic_.ForgetResult();
    // Each page's height is its bottom button row's top plus 65 units: 268 here, 128 on the
    // progress page.
    SetOuterHeight(268 + 65);
    common::CenterWindowOver(owner_, window_);
    // The up-down range and position take ints, so sector numbers are capped at INT_MAX.
    const int top = static_cast<int>(std::min<int64_t>(logic_.SearchFromSectorMaximum(), INT_MAX));
    SendDlgItemMessageW(window_, idSearchFromSectorUpDown, UDM_SETRANGE32, 0, top);
    SendDlgItemMessageW(window_, idSearchFromSectorUpDown, UDM_SETPOS32, 0,
                        static_cast<LPARAM>(std::min<int64_t>(logic_.CurrentSector(), INT_MAX)));
    // This runs after UDM_SETPOS32, which writes the capped position into its buddy edit, so the
    // edit shows the exact sector. For sector 3000000000 the position is 2147483647 but the edit
    // reads 3000000000.
    SetDlgItemTextW(window_, idSearchFromSectorEdit, std::to_wstring(logic_.CurrentSector()).c_str());
    // The gauge range is set again on each showing, from the logic's current drive.
    SendDlgItemMessageW(window_, idSearchProgress, PBM_SETRANGE32, 0, logic_.GaugeMaximum());
    ShowPage(0);
}

void TfrmSearch::ShowProgressPage(const std::wstring& text, TSearchDirection direction) {
    ShowPage(1);
    SetOuterHeight(128 + 65);
    common::CenterWindowOver(owner_, window_);
    // The typed text goes to the logic as UTF-8, and the caption it makes comes back as UTF-16.
    SetWindowTextW(window_, common::WideFromUtf8(TInspectorLogic::SearchCaption(common::Utf8FromWide(text))).c_str());
    SetDlgItemTextW(window_, idSearchDirection, common::WideFromUtf8(TInspectorLogic::DirectionText(direction)).c_str());
    // Focus on Cancel, so Enter or Space stops the search.
    SetFocus(GetDlgItem(window_, idSearchCancelSearch));
    // The search runs on this thread and blocks painting, so the page is painted now, before it
    // starts.
    UpdateWindow(window_);
}

void TfrmSearch::RunModal() {
    closed_ = false;
    // Disabling the owner is what makes the dialog modal; it is enabled again before the hide, so
    // activation can go back to it.
    EnableWindow(owner_, FALSE);
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    MSG msg;
    while (!closed_) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // GetMessageW returns 0 on WM_QUIT and -1 on failure; the quit is posted again so the main
        // loop ends too.
        if (got <= 0) {
            PostQuitMessage(0);
            break;
        }
        // IsDialogMessageW gives Tab, Enter and Esc their dialog meaning.
        if (!IsDialogMessageW(window_, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    EnableWindow(owner_, TRUE);
    ShowWindow(window_, SW_HIDE);
    SetActiveWindow(owner_);
}

void TfrmSearch::ShowModal() {
    FormShow();
    SetFocus(GetDlgItem(window_, idSearchButton));
    RunModal();
}

bool TfrmSearch::ProcessMessages() {
    MSG msg;
    // Drains only what is already queued and never waits, so the search goes on between polls.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The program is ending: stop, and leave the quit for the main loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            cancelRequested_ = true;
            break;
        }
        if (!IsDialogMessageW(window_, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Also true when Cancel, Esc or the close box set the flag through Handle while the search was
    // running.
    return cancelRequested_;
}

void TfrmSearch::cmdSearchClick() {
    const std::wstring typed = TextOf(GetDlgItem(window_, idSearchText));
    TSearchOptions options;
    // Neither of the first and sector choices checked means the last sector, the default.
    options.Start = Checked(window_, idSearchFromFirstSector) ? TSearchStart::ssFirstSector
                    : Checked(window_, idSearchFromSector)    ? TSearchStart::ssSector
                                                              : TSearchStart::ssLastSector;
    // The edit's text read as a number, or 0 when it is not one.
    options.FromSector = ParseInt64(common::Utf8FromWide(TextOf(GetDlgItem(window_, idSearchFromSectorEdit)))).value_or(0);
    options.Direction = Checked(window_, idSearchForward) ? TSearchDirection::sdForward : TSearchDirection::sdBackward;
    options.Text = common::Utf8FromWide(typed);
    ShowProgressPage(typed, options.Direction);
    // The cancel flag is reset before each search; searching_ stays set while RunSearch runs, so
    // Handle turns Esc and the close box into a cancel.
    cancelRequested_ = false;
    searching_ = true;
    logic_.RunSearch(options);
    searching_ = false;
    // Ends RunModal's loop, which dispatched the Search click and so is still running below this
    // call.
    Close();
}

bool TfrmSearch::FindAgain(bool forward) {
    // Nothing to repeat without a drive or an earlier search text.
    if (!logic_.HasDrive() || logic_.Search().LastText.empty()) return false;
    const std::wstring text = common::WideFromUtf8(logic_.Search().LastText);
    SendDlgItemMessageW(window_, idSearchProgress, PBM_SETRANGE32, 0, logic_.GaugeMaximum());
    ShowProgressPage(text, forward ? TSearchDirection::sdForward : TSearchDirection::sdBackward);
    // Modal by hand, as in RunModal, but with no loop of its own: ProcessMessages pumps messages
    // while the search runs.
    EnableWindow(owner_, FALSE);
    ShowWindow(window_, SW_SHOW);
    cancelRequested_ = false;
    searching_ = true;
    logic_.FindAgain(forward);
    searching_ = false;
    EnableWindow(owner_, TRUE);
    ShowWindow(window_, SW_HIDE);
    SetActiveWindow(owner_);
    return true;
}

}  // namespace inspector::win32
