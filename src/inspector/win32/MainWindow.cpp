/*
 * Builds the inspector's main window and stands between the user and the inspector logic: Create
 * registers the classes, makes the fonts, the child controls and the accelerator table, then lays
 * them out, fills the drive picker and starts the logic. Messages from the picker, the sector
 * scroller, the sector edit, the accelerators and the hex view become calls on logic_, and the
 * logic answers through the IInspectorView methods at the end, which only forward to the controls.
 * Proc finds the object through the window's user data, set at WM_NCCREATE, and routes nothing to
 * Handle while window_ is null, before CreateWindowExW returns and after WM_NCDESTROY.
 */
#include "inspector/win32/MainWindow.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "inspector/win32/TextPrompt.h"
#include "common/win32/WideText.h"
#include "inspector/win32/HexViewWindow.h"

namespace inspector::win32 {

namespace {
// The hex view starts kTopHeight down the client area; the grey band painted at the top is
// kBandHeight high, and both pass through S like the other sizes.
constexpr int kTopHeight = 145;
constexpr int kBandHeight = 57;
constexpr const wchar_t* kLabel1 = L"Select the disk drive you want to inspect:";

// The first three take the hex view's menu values, so its context menu and the keys F3, Shift+F3
// and Ctrl+G arrive at the same WM_COMMAND cases; cmdFind comes only from the Ctrl+F accelerator.
enum : WORD { cmdFindNext = IDM_FINDNEXT, cmdFindPrevious = IDM_FINDPREVIOUS, cmdGoToOffset = IDM_GOTOOFFSET, cmdFind = 0x7104 };

std::wstring TextOf(HWND control) {
    // Room for the terminator that GetWindowTextW writes.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    // Cut to the count actually copied, which drops the terminator and any shortfall if the text
    // shrank in between.
    text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}
}  // namespace

// The logic holds this view from construction, but its calls reach controls, so nothing may drive
// it before Create has made them.
TfrmMain::TfrmMain(HINSTANCE instance) : instance_(instance) { logic_.SetView(this); }

TfrmMain::~TfrmMain() {
    // The search form was made with window_ as its parent and goes first, while that parent still
    // exists.
    frmSearch_.reset();
    // After WM_NCDESTROY window_ is null and this is skipped.
    if (window_) DestroyWindow(window_);
    for (HFONT f : {arial_, arialBold_, arialSmall_})
        if (f) DeleteObject(f);
    if (keys_) DestroyAcceleratorTable(keys_);
}

// Controls are made with zero size and placed by panTopResize; the default font is arial_, so this
// must run after the fonts are created.
HWND TfrmMain::Add(const wchar_t* cls, const wchar_t* text, DWORD style, int id, DWORD exStyle, HFONT font) {
    HWND control = CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font ? font : arial_), FALSE);
    return control;
}

bool TfrmMain::Create(int show) {
    THexViewWindow::Register(instance_);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance_;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));
    wc.lpszClassName = MainWindowClass;
    if (!RegisterClassExW(&wc)) return false;

    HDC screen = GetDC(nullptr);
    // The screen's vertical DPI, read before any S(...) call below uses it.
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    arial_ = CreateFontW(-S(13), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, L"Arial");
    arialBold_ = CreateFontW(-S(13), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, L"Arial");
    arialSmall_ = CreateFontW(-S(11), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, L"Arial");

    // this goes in as the creation parameter so Proc can store it at WM_NCCREATE.
    window_ = CreateWindowExW(0, MainWindowClass, common::WideFromUtf8(ApplicationTitleText).c_str(),
                              WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, S(69), S(71), S(680), S(495), nullptr, nullptr, instance_,
                              this);
    if (window_ == nullptr) return false;
    // The drives with the system's own icons, as Explorer shows them.
    cbDrives_ = Add(WC_COMBOBOXEXW, L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, idDrives);
    SHFILEINFOW icons{};
    // The shell's system image list, taken by a path with file attributes only, without touching
    // the drive; the icon indices FillPicker gets point into this list.
    const auto systemIcons = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"C:\\", FILE_ATTRIBUTE_DIRECTORY, &icons, sizeof icons,
                       SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES));
    if (systemIcons) SendMessageW(cbDrives_, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(systemIcons));
    cmdSearch_ = Add(WC_BUTTONW, L"Search...", WS_TABSTOP, idSearch);
    txtFirstSector_ = Add(WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, idFirstSector, 0, arialSmall_);
    txtLastSector_ = Add(WC_STATICW, L"", SS_RIGHT | SS_NOPREFIX, idLastSector, 0, arialSmall_);
    ediCurSectorLabel_ = Add(WC_STATICW, L"Current sector: ", SS_RIGHT | SS_CENTERIMAGE, idCurSectorLabel);
    ediCurSector_ = Add(WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL, idCurSector, WS_EX_CLIENTEDGE);
    // The object rides along as the subclass data that SectorEditProc reads back.
    SetWindowSubclass(ediCurSector_, SectorEditProc, 1, reinterpret_cast<DWORD_PTR>(this));
    TheSectorScroller_ = Add(WC_SCROLLBARW, L"", WS_TABSTOP | SBS_HORZ, idSectorScroller);
    TheHexViewer_ = Add(HexViewClass, L"", WS_TABSTOP | WS_VSCROLL, idHexViewer, WS_EX_CLIENTEDGE);
    StatusBar1_ = Add(STATUSCLASSNAMEW, L"", 0, idStatusBar);
    // An empty range until the logic reports a drive.
    ShowScrollRange(0, 0);

    ACCEL keys[] = {{FVIRTKEY, VK_F3, cmdFindNext},
                    {FVIRTKEY | FSHIFT, VK_F3, cmdFindPrevious},
                    {FVIRTKEY | FCONTROL, 'G', cmdGoToOffset},
                    {FVIRTKEY | FCONTROL, 'F', cmdFind}};
    // 4 is the number of entries in keys.
    keys_ = CreateAcceleratorTableW(keys, 4);

    // The locale's thousands separator for the sector numbers.
    wchar_t separator[8] = L",";
    // Only the first character is used; when the call fails the logic keeps its own separator.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, 8) > 0)
        logic_.SetGroupSeparator(separator[0]);

    // Made once, right after the window, and kept for the program's life.
    frmSearch_ = std::make_unique<TfrmSearch>(instance_, window_, logic_);

    // Laid out before showing; the picker is filled before Start so letters_ already holds the
    // letters the logic receives.
    panTopResize();
    ShowWindow(window_, show);
    UpdateWindow(window_);
    FillPicker();
    logic_.Start(letters_);
    SetFocus(TheHexViewer_);
    return true;
}

void TfrmMain::FillPicker() {
    // letters_ runs parallel to the combo items, index for index, so both are rebuilt together.
    SendMessageW(cbDrives_, CB_RESETCONTENT, 0, 0);
    letters_.clear();
    const DWORD present = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        // Bit i stands for the letter 'A' + i; for example a mask of 0b1100 lists C and D only.
        if ((present & (1u << i)) == 0) continue;
        const char letter = static_cast<char>('A' + i);
        std::wstring root = {static_cast<wchar_t>(L'A' + i), L':', L'\\'};
        std::wstring text = root;
        // No label asked of floppy drives: asking would spin an empty one up.
        const UINT type = GetDriveTypeW(root.c_str());
        // i < 2 means the letters A and B.
        if (type != DRIVE_REMOVABLE || i >= 2) {
            wchar_t label[MAX_PATH + 1] = L"", fileSystem[MAX_PATH + 1] = L"";
            // Keeps a drive without media from raising the system's critical-error box; the old
            // mode is put back afterwards.
            const UINT old = SetErrorMode(SEM_FAILCRITICALERRORS);
            if (GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, fileSystem, MAX_PATH + 1)) {
                std::wstring details = label;
                if (fileSystem[0] != 0) details += (details.empty() ? L"" : L", ") + std::wstring(fileSystem);
                if (!details.empty()) text += L"  (" + details + L")";
            }
            SetErrorMode(old);
        }
        // The drive's icon; a floppy drive's without asking the drive, which would spin it up.
        SHFILEINFOW info{};
        const UINT iconFlags = SHGFI_SYSICONINDEX | SHGFI_SMALLICON | (type == DRIVE_REMOVABLE && i < 2 ? SHGFI_USEFILEATTRIBUTES : 0);
        SHGetFileInfoW(root.c_str(), FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info, iconFlags);
        COMBOBOXEXITEMW item{};
        item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
        // -1 appends, so item order matches the push_back below.
        item.iItem = -1;
        item.pszText = text.data();
        item.iImage = item.iSelectedImage = info.iIcon;
        SendMessageW(cbDrives_, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        letters_.push_back(letter);
    }
}

// Places every child from the client width and height; it runs on each WM_SIZE and once in Create.
void TfrmMain::panTopResize() {
    RECT client{};
    GetClientRect(window_, &client);
    const int width = client.right;
    MoveWindow(cbDrives_, S(288), S(18), S(209), S(300), TRUE);
    // The button's left edge works out to width - S(89).
    MoveWindow(cmdSearch_, width - S(136) + S(47), S(16), S(75), S(25), TRUE);
    // The scroller panel: 8 pixels in from either side, 65 high from 64 down.
    const int left = S(8), top = S(64), scrollerWidth = width - S(16), scrollerHeight = S(65), barHeight = S(19);
    MoveWindow(TheSectorScroller_, left, top + scrollerHeight - barHeight, scrollerWidth, barHeight, TRUE);
    // Two lines of text standing on the scroll bar.
    const int textHeight = S(30);
    MoveWindow(txtFirstSector_, left, top + scrollerHeight - barHeight - textHeight, S(177), textHeight, TRUE);
    MoveWindow(txtLastSector_, left + scrollerWidth - S(214), top + scrollerHeight - barHeight - textHeight, S(214), textHeight, TRUE);
    // The edit's label and the edit together centred in the panel, the label 3 pixels left of it.
    HDC dc = GetDC(window_);
    HGDIOBJ old = SelectObject(dc, arial_);
    SIZE extent{};
    // 16 is the length of the label text, measured in the label's font.
    GetTextExtentPoint32W(dc, L"Current sector: ", 16, &extent);
    SelectObject(dc, old);
    ReleaseDC(window_, dc);
    const int labelWidth = extent.cx;
    // Example: scrollerWidth 600, labelWidth 100 and edit 89 give free 411, editLeft 205 + 100 =
    // 305, and the label starts at 305 - 3 - 100 = 202.
    const int free = scrollerWidth - labelWidth - S(89);
    const int editLeft = free / 2 + labelWidth;
    MoveWindow(ediCurSector_, left + editLeft, top + S(16), S(89), S(24), TRUE);
    MoveWindow(ediCurSectorLabel_, left + editLeft - S(3) - labelWidth, top + S(16), labelWidth, S(24), TRUE);
    // The status bar sizes itself.
    SendMessageW(StatusBar1_, WM_SIZE, 0, 0);
    RECT status{};
    GetWindowRect(StatusBar1_, &status);
    const int statusHeight = status.bottom - status.top;
    // Clamped at 0 so a very short window gives the hex view no negative height.
    MoveWindow(TheHexViewer_, 0, S(kTopHeight), width, std::max(0, static_cast<int>(client.bottom) - S(kTopHeight) - statusHeight), TRUE);
    // The whole client area is invalidated so the band and its text repaint at the new width.
    InvalidateRect(window_, nullptr, TRUE);
}

// Fills the band grey with an opaque empty ExtTextOutW and writes the prompt over it in white with
// a transparent background.
void TfrmMain::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window_, &ps);
    RECT client{};
    GetClientRect(window_, &client);
    RECT band{0, 0, client.right, S(kBandHeight)};
    SetBkColor(dc, RGB(128, 128, 128));
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &band, nullptr, 0, nullptr);
    HGDIOBJ old = SelectObject(dc, arialBold_);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, S(8), S(22), kLabel1, static_cast<int>(wcslen(kLabel1)));
    SelectObject(dc, old);
    EndPaint(window_, &ps);
}

LRESULT CALLBACK TfrmMain::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Before WM_NCCREATE the user data is 0, so the earliest messages fall to DefWindowProcW
    // below.
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<TfrmMain*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->window_ == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

// Enter hands the edit's text to the logic as UTF-8; the character Enter also produces is dropped,
// and WM_GETDLGCODE asks for Enter so a dialog manager does not take it first.
LRESULT CALLBACK TfrmMain::SectorEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self) {
    // Only Enter is the window's: it shows the typed sector. Every other key edits the text.
    if (message == WM_KEYDOWN && wParam == VK_RETURN) {
        auto* form = reinterpret_cast<TfrmMain*>(self);
        form->logic_.EnterSector(common::Utf8FromWide(TextOf(edit)));
        return 0;
    }
    if (message == WM_CHAR && (wParam == L'\r' || wParam == L'\n')) return 0;
    if (message == WM_GETDLGCODE && wParam == VK_RETURN) return DLGC_WANTALLKEYS;
    return DefSubclassProc(edit, message, wParam, lParam);
}

LRESULT TfrmMain::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE: panTopResize(); return 0;
    case WM_PAINT: Paint(); return 0;
    case WM_CTLCOLORSTATIC:
        // Static labels draw on the button-face brush returned here, which matches the window's
        // class background.
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_HSCROLL:
        // Only the sector scroller is handled; the hex view's own bar is part of its window.
        if (reinterpret_cast<HWND>(lParam) == TheSectorScroller_) TheSectorScrollerScroll(wParam);
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case idDrives:
            if (HIWORD(wParam) == CBN_SELCHANGE) cbDrivesChange();
            if (HIWORD(wParam) == CBN_DROPDOWN) {
                // Drives come and go: the list as it is now, the current one still chosen.
                FillPicker();
                // Refilling may shift indices, so the current drive is chosen again by its letter;
                // without a drive 0 clears the selection.
                ShowPickerSelection(logic_.HasDrive() ? logic_.TheDirectDisk.DriveName() : 0, {});
            }
            return 0;
        case idSearch:
        case cmdFind: cmdSearchClick(); return 0;
        case cmdFindNext: FindAgain(true); return 0;
        case cmdFindPrevious: FindAgain(false); return 0;
        case cmdGoToOffset: GoToOffsetClick(); return 0;
        case idHexViewer:
            if (HIWORD(wParam) == HVN_CARETMOVED) {
                const THexModel& model = THexViewWindow::Of(TheHexViewer_)->Model();
                // The logic gets the caret and the selection length as the model holds them after
                // the move.
                logic_.CaretMoved({model.CaretPosition(), model.SelectionLength()});
            }
            return 0;
        default: break;
        }
        break;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_NCDESTROY: {
        // Gone with its children: nothing is left for the destructor to destroy.
        HWND window = window_;
        window_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    default: break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

// True when msg was an accelerator and has been sent as WM_COMMAND, so it must not be dispatched
// again.
bool TfrmMain::TranslateKeys(MSG& msg) { return TranslateAcceleratorW(window_, keys_, &msg) != 0; }

void TfrmMain::cbDrivesChange() {
    const auto index = static_cast<int>(SendMessageW(cbDrives_, CB_GETCURSEL, 0, 0));
    // CB_GETCURSEL gives -1 with nothing chosen; any index outside letters_ is ignored.
    if (index < 0 || index >= static_cast<int>(letters_.size())) return;
    logic_.SelectDrive(letters_[static_cast<size_t>(index)]);
}

void TfrmMain::TheSectorScrollerScroll(WPARAM wParam) {
    switch (LOWORD(wParam)) {
    // The horizontal bar's left and right map to the logic's up and down, toward lower and higher
    // sectors.
    case SB_LINELEFT: logic_.Scroll(TScrollCode::scLineUp); break;
    case SB_LINERIGHT: logic_.Scroll(TScrollCode::scLineDown); break;
    case SB_PAGELEFT: logic_.Scroll(TScrollCode::scPageUp); break;
    case SB_PAGERIGHT: logic_.Scroll(TScrollCode::scPageDown); break;
    case SB_LEFT: logic_.Scroll(TScrollCode::scTop); break;
    case SB_RIGHT: logic_.Scroll(TScrollCode::scBottom); break;
    case SB_ENDSCROLL: logic_.Scroll(TScrollCode::scEndScroll); break;
    case SB_THUMBTRACK: {
        // The thumb follows the mouse; nothing is read while it is dragged.
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_TRACKPOS;
        GetScrollInfo(TheSectorScroller_, SB_CTL, &si);
        // A scroll bar control does not move its own thumb, so it is set here to follow the mouse.
        SetScrollPos(TheSectorScroller_, SB_CTL, si.nTrackPos, TRUE);
        logic_.Scroll(TScrollCode::scTrack);
        break;
    }
    case SB_THUMBPOSITION: {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_TRACKPOS;
        GetScrollInfo(TheSectorScroller_, SB_CTL, &si);
        // The release position goes to the logic, which then decides the sector and the thumb's
        // place.
        logic_.Scroll(TScrollCode::scPosition, si.nTrackPos);
        break;
    }
    default: break;
    }
}

void TfrmMain::cmdSearchClick() {
    if (!logic_.HasDrive()) return;
    // Modal: control returns here only after the dialog closes, and then its result is shown.
    frmSearch_->ShowModal();
    SetFocus(TheHexViewer_);
    logic_.ShowSearchResult();
}

void TfrmMain::FindAgain(bool forward) {
    if (!logic_.HasDrive()) return;
    // When the form cannot search again it returns false and the full dialog opens instead.
    if (!frmSearch_->FindAgain(forward)) {
        cmdSearchClick();
        return;
    }
    SetFocus(TheHexViewer_);
    logic_.ShowSearchResult();
}

void TfrmMain::GoToOffsetClick() {
    if (!logic_.HasDrive()) return;
    // Starts from the caret's byte; a cancelled prompt gives no value and nothing moves.
    const std::optional<std::wstring> typed =
        AskText(window_, L"Go to byte offset", L"Byte offset on the drive (decimal, or hex after $ or 0x):",
                        std::to_wstring(logic_.CaretByte()));
    if (typed) logic_.GoToByteText(common::Utf8FromWide(*typed));
    SetFocus(TheHexViewer_);
}

// ---- IInspectorView ---------------------------------------------------------------------------------

void TfrmMain::ShowPickerSelection(char letter, const std::string&) {
    // The second parameter is ignored; only the letter chooses the item.
    const auto at = std::find(letters_.begin(), letters_.end(), letter);
    // A letter the picker does not list leaves the selection as it is; none clears it.
    if (letter == 0) SendMessageW(cbDrives_, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    else if (at != letters_.end()) SendMessageW(cbDrives_, CB_SETCURSEL, static_cast<WPARAM>(at - letters_.begin()), 0);
}

void TfrmMain::ShowRange(const std::string& firstSector, const std::string& lastSector, bool usable) {
    SetWindowTextW(txtFirstSector_, common::WideFromUtf8(firstSector).c_str());
    SetWindowTextW(txtLastSector_, common::WideFromUtf8(lastSector).c_str());
    // usable turns the edit, the scroller and the search button on or off together.
    EnableWindow(ediCurSector_, usable);
    EnableWindow(TheSectorScroller_, usable);
    EnableWindow(cmdSearch_, usable);
}

void TfrmMain::ShowScrollRange(int maximum, int) {
    // Page size 0: the thumb is a thumb, not a page; page clicks step by the logic's page step.
    SCROLLINFO si{};
        si.cbSize = sizeof si;
        // SIF_DISABLENOSCROLL leaves the bar shown but disabled when there is nothing to scroll,
        // as with the range 0 to 0 set in Create.
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    si.nMax = maximum;
    si.nPage = 0;
    SetScrollInfo(TheSectorScroller_, SB_CTL, &si, TRUE);
}

void TfrmMain::ShowScrollPosition(int position) { SetScrollPos(TheSectorScroller_, SB_CTL, position, TRUE); }

void TfrmMain::ShowSectorNumber(const std::string& text) { SetWindowTextW(ediCurSector_, common::WideFromUtf8(text).c_str()); }

// The logic brackets several Show calls with these; the hex view keeps the count in updates_.
void TfrmMain::BeginUpdate() { THexViewWindow::Of(TheHexViewer_)->BeginUpdate(); }
void TfrmMain::EndUpdate() { THexViewWindow::Of(TheHexViewer_)->EndUpdate(); }

void TfrmMain::ShowBytes(const uint8_t* data, int size) { THexViewWindow::Of(TheHexViewer_)->SetBytes(data, size); }

void TfrmMain::ShowUnreadable(int size, const std::string& reason) {
    THexViewWindow::Of(TheHexViewer_)->SetUnreadable(size, common::WideFromUtf8(reason));
}

void TfrmMain::ShowNotice(const std::string& notice) { THexViewWindow::Of(TheHexViewer_)->SetNotice(common::WideFromUtf8(notice)); }
void TfrmMain::ShowMark(int offset, int length) { THexViewWindow::Of(TheHexViewer_)->SetMark(offset, length); }
void TfrmMain::ShowCaret(int offset) { THexViewWindow::Of(TheHexViewer_)->SetCaret(offset); }

void TfrmMain::ShowStatus(const std::string& text) {
    // Part 0, the only one the bar is given.
    SendMessageW(StatusBar1_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(common::WideFromUtf8(text).c_str()));
}

bool TfrmMain::ShowMessage(const TMessage& message) {
    UINT type = message.YesNo ? MB_YESNO : MB_OK;
    switch (message.Icon) {
    case TMessageIcon::miError: type |= MB_ICONERROR; break;
    case TMessageIcon::miInformation: type |= MB_ICONINFORMATION; break;
    case TMessageIcon::miQuestion: type |= MB_ICONQUESTION; break;
    }
    const int answer = MessageBoxW(window_, common::WideFromUtf8(message.Text).c_str(), common::WideFromUtf8(message.Caption).c_str(), type);
    // Yes or OK gives true, No gives false.
    return answer == IDYES || answer == IDOK;
}

}  // namespace inspector::win32
