/*
 * Runs the wizard's main window: a navy picture panel on the left, five buttons along the bottom,
 * and child page windows on the right, of which ShowPage keeps one visible. Create builds every
 * control, then makes the TWizard with this object as its view. From then on, Command and Notify
 * turn clicks and list ticks into wizard calls, and the wizard answers through the Show*, Ask and
 * BoxText methods. Pages forward WM_COMMAND and WM_NOTIFY here, so one handler serves all
 * controls. The left and top edges are read from the current user's registry at start and written
 * on every close.
 */
#include "writer/win32/FormMain.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <climits>

#include "common/PathUtils.h"
#include "common/win32/ModalWindow.h"
#include "common/win32/WideText.h"
#include "marking/WatermarkFile.h"
#include "writer/logic/WindowPlace.h"
#include "writer/win32/FormAbout.h"
#include "writer/win32/FormCheck.h"
#include "writer/win32/PanelPicture.h"
#include "writer/win32/WriterControls.h"
#include "writer/win32/WriterResources.h"

namespace writer::win32 {

namespace {

constexpr const wchar_t* PageClass = L"TPage.Ferrovane";
// This key is opened only so that it gets made on restore; the subkey below holds the Left and Top
// strings.
constexpr const wchar_t* SettingsKey = L"Software\\Ferrovane\\Ferrovane";
constexpr const wchar_t* SettingsSection = L"Software\\Ferrovane\\Ferrovane\\Options";

// Lengths of the window's layout, in pixels at 96 DPI.
constexpr int ClientWidth = 616, ClientHeight = 418, PanelWidth = 185, BarHeight = 49;

// Every coordinate given to Control passes through here, so the layout constants and all numbers
// in BuildPages are written for 96 DPI.
int S(int pixels) { return common::ScalePixels(pixels); }

std::wstring Wide(const std::string& text) { return common::WideFromAnsi(text); }

// "\n" line breaks as an edit control and a static want them.
std::wstring WithCrLf(const std::string& text) {
    std::wstring wide = Wide(text);
    std::wstring out;
    for (size_t i = 0; i < wide.size(); ++i) {
        // A lone LF gains a CR, while an LF that already follows a CR is kept as is. For example,
        // "a\nb\r\nc" becomes "a\r\nb\r\nc", and text with no LF comes back unchanged.
        if (wide[i] == L'\n' && (i == 0 || wide[i - 1] != L'\r')) out += L'\r';
        out += wide[i];
    }
    return out;
}

// Allocates one extra character for the terminator GetWindowTextW writes, then trims it off; an
// empty control gives an empty string.
std::wstring TextOf(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string ProgramFolderOfExe() {
    wchar_t path[MAX_PATH * 4] = {};
    ::GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    std::wstring folder(path);
    const size_t slash = folder.find_last_of(L"\\/");
    folder = slash == std::wstring::npos ? L"." : folder.substr(0, slash);
    return common::AnsiFromWide(folder);
}

}  // namespace

// Upper-cases only the ASCII letters a to z, so a drive list "cd" becomes "CD"; other characters
// pass through unchanged.
TfrmMain::TfrmMain(HINSTANCE Instance, std::string ShownDrives)
    : FInstance(Instance), FShownDrives(std::move(ShownDrives)) {
    for (char& letter : FShownDrives)
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
}

// Deletes the fonts, brushes and panel picture this window made; any handle that is null is
// skipped.
TfrmMain::~TfrmMain() {
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(FWindowFont), static_cast<HGDIOBJ>(FPageFont),
                           static_cast<HGDIOBJ>(FHeadlineFont), static_cast<HGDIOBJ>(FLinkFont),
                           static_cast<HGDIOBJ>(FListFont), static_cast<HGDIOBJ>(FSmallFont),
                           static_cast<HGDIOBJ>(FWhite), static_cast<HGDIOBJ>(FNavy), static_cast<HGDIOBJ>(FPicture)})
        if (object != nullptr) ::DeleteObject(object);
}

// The order matters. The brushes exist before the classes that paint with FWhite. The controls are
// built while FWizard is still empty, which is why BuildPages falls back to 64 for the kept mark.
// The placement is restored before the first ShowWindow. Returns false only when the main window
// cannot be created.
bool TfrmMain::Create(int Show) {
    RegisterGaugeClass(FInstance);
    FWhite = ::CreateSolidBrush(RGB(255, 255, 255));
    FNavy = ::CreateSolidBrush(RGB(0, 0, 128));
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = FInstance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = FWhite;
    windowClass.hIcon = ::LoadIconW(FInstance, MAKEINTRESOURCEW(IDI_PROGRAM));
    windowClass.hIconSm = static_cast<HICON>(::LoadImageW(FInstance, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON,
                                                          ::GetSystemMetrics(SM_CXSMICON),
                                                          ::GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.lpszClassName = FVN_WRITER_CLASS;
    ::RegisterClassExW(&windowClass);
    WNDCLASSEXW pageClass{};
    pageClass.cbSize = sizeof(pageClass);
    pageClass.lpfnWndProc = PageProc;
    pageClass.hInstance = FInstance;
    pageClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    pageClass.hbrBackground = FWhite;
    pageClass.lpszClassName = PageClass;
    ::RegisterClassExW(&pageClass);

    // A fixed single border with a minimize box and no maximize box; the client area is fixed.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    // AdjustWindowRectEx grows the scaled client size by the caption and borders, so the client
    // area itself is exactly ClientWidth by ClientHeight after scaling.
    RECT frame{0, 0, S(ClientWidth), S(ClientHeight)};
    ::AdjustWindowRectEx(&frame, style, FALSE, WS_EX_CONTROLPARENT);
    // Passing this as the creation parameter lets WindowProc attach the object at WM_NCCREATE,
    // before CreateWindowExW returns.
    FWindow = ::CreateWindowExW(WS_EX_CONTROLPARENT, FVN_WRITER_CLASS, Wide(WizardTitle).c_str(), style, CW_USEDEFAULT,
                                CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                FInstance, this);
    if (FWindow == nullptr) return false;
    BuildWindow();

    // FormCreate: the caption, the place and the next-run date (an error in the place skips the
    // date, as one guard holds both), the welcome page, the leftover files.
    FProgramFolder = ProgramFolderOfExe();
    TWizardOptions options;
    options.ProgramFolder = FProgramFolder;
    options.ShownDrives = FShownDrives;
    TheSpaceEraser = std::make_unique<TSpaceEraser>(this);
    FWizard = std::make_unique<TWizard>(*this, *TheSpaceEraser, options);
    RestoreFormPlacement();
    ::ShowWindow(FWindow, Show);
    ::UpdateWindow(FWindow);
    // If the window is destroyed during Start, WM_DESTROY sets FDestroyed and the focus call below
    // is skipped.
    FWizard->Start();
    // Enter and Space go to Next from the start, as in a dialog.
    if (!FDestroyed) ::SetFocus(cmdNext);
    return true;
}

HWND TfrmMain::Control(HWND Parent, const wchar_t* Class, const std::wstring& Text, DWORD Style, int X, int Y,
                       int Width, int Height, int Id, HFONT Font, DWORD ExStyle) {
    // Every control is a visible child. Position and size are scaled, the id travels in the HMENU
    // argument, and a null Font falls back to FPageFont.
    HWND control = ::CreateWindowExW(ExStyle, Class, Text.c_str(), WS_CHILD | WS_VISIBLE | Style, S(X), S(Y), S(Width),
                                     S(Height), Parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), FInstance,
                                     nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font != nullptr ? Font : FPageFont), FALSE);
    return control;
}

HWND TfrmMain::Paragraph(HWND Page, const std::wstring& Text, int X, int Y, int Width, int Height, int Id) {
    return Control(Page, L"STATIC", Text, SS_LEFT | SS_NOPREFIX, X, Y, Width, Height, Id);
}

HWND TfrmMain::Headline(HWND Page, const std::wstring& Text, int Id) {
    return Control(Page, L"STATIC", Text, SS_LEFT | SS_NOPREFIX, 16, 40, 400, 22, Id, FHeadlineFont);
}

// The link is made 10 wide, then measured in the link font and resized to its text plus 2 by 1
// pixels. The measured size is already in device pixels, so it is not passed through S. Joining
// FLinks gives the link its blue colour and hand cursor.
HWND TfrmMain::Link(HWND Page, const std::wstring& Text, int X, int Y, int Id) {
    HWND link = Control(Page, L"STATIC", Text, SS_LEFT | SS_NOTIFY | SS_NOPREFIX, X, Y, 10, 17, Id, FLinkFont);
    // As wide as its text.
    HDC dc = ::GetDC(link);
    HGDIOBJ old = ::SelectObject(dc, FLinkFont);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, Text.c_str(), static_cast<int>(Text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(link, dc);
    ::SetWindowPos(link, nullptr, 0, 0, size.cx + 2, size.cy + 1, SWP_NOMOVE | SWP_NOZORDER);
    FLinks.push_back(link);
    return link;
}

// A linear search, run on every WM_CTLCOLORSTATIC and WM_SETCURSOR of the pages, over the three
// links BuildPages makes.
bool TfrmMain::IsLink(HWND Control) const { return std::find(FLinks.begin(), FLinks.end(), Control) != FLinks.end(); }

void TfrmMain::BuildWindow() {
    // The fonts come first because Control falls back to FPageFont for every control that is given
    // no font.
    FWindowFont = common::MakeFont(L"MS Sans Serif", 11);
    FPageFont = common::MakeFont(L"Arial", 13);
    FHeadlineFont = common::MakeFont(L"Arial", 16, true);
    FLinkFont = common::MakeFont(L"Arial", 13, false, true);
    FListFont = common::MakeFont(L"MS Sans Serif", 11);
    FSmallFont = common::MakeFont(L"Arial", 12);
    ::SendMessageW(FWindow, WM_SETFONT, reinterpret_cast<WPARAM>(FWindowFont), FALSE);
    FPicture = LoadPanelPicture(FInstance);

    // The bar along the bottom: a line on its top edge and the five buttons.
    Control(FWindow, L"STATIC", L"", SS_ETCHEDHORZ, 0, ClientHeight - BarHeight, ClientWidth, 2);
    // The bar starts at 418 - 49 = 369, and each button sits 14 below that, at 383, all before
    // scaling.
    auto button = [this](int x, const wchar_t* text, int id) {
        return Control(FWindow, L"BUTTON", text, BS_PUSHBUTTON | WS_TABSTOP, x, ClientHeight - BarHeight + 14, 75, 25,
                       id);
    };
    cmdHelp = button(16, L"Help", IDC_cmdHelp);
    cmdAbout = button(102, L"About...", IDC_cmdAbout);
    cmdBack = button(357, L"< &Back", IDC_cmdBack);
    ::EnableWindow(cmdBack, FALSE);  // as the welcome page has it
    cmdNext = button(432, L"&Next >", IDC_cmdNext);
    cmdExit = button(522, L"Exit", IDC_cmdExit);
    BuildPages();
}

void TfrmMain::BuildPages() {
    // Each page sits right of the panel, at 185 across, 431 wide and 369 tall before scaling.
    // Without WS_VISIBLE, every page starts hidden until ShowPage picks one. The pointer passed
    // here lets PageProc attach the object.
    for (int i = 0; i < PageCount; ++i)
        FPages[i] = ::CreateWindowExW(WS_EX_CONTROLPARENT, PageClass, L"", WS_CHILD | WS_CLIPCHILDREN, S(PanelWidth), 0,
                                      S(ClientWidth - PanelWidth), S(ClientHeight - BarHeight), FWindow,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_page0 + i)), FInstance, this);

    // page0: Welcome
    HWND page = FPages[PageWelcome];
    Headline(page, L"Welcome");
    Paragraph(page,
             L"Quillmore Ferrovane gives you a real chance to recover your computer in case it is stolen. It also "
             L"helps you in any dispute over the ownership of your computer, hard disk, or any other disk, by allowing "
             L"you to prove your ownership.",
             16, 72, 400, 73);
    Paragraph(page,
             L"Quillmore Ferrovane works by writing a watermark - your name and contact information (or any other "
             L"information you want) on the entire free surface of your drive(s). Your files are not modified in any "
             L"way.",
             16, 152, 400, 49);
    // The text carries its own CR LF breaks because the control has ES_AUTOHSCROLL and no vertical
    // scroll, so it does not wrap. The returned handle is discarded, and the call below finds the
    // control again as the first EDIT child of the page.
    Control(page, L"EDIT",
            L"Anyone that may inspect your hard disk (computer dealers that the\r\n"
            L"thief is trying to resell your computer to, law enforcement personnel\r\n"
            L"that recovered your stolen computer, people you have a dispute\r\n"
            L"with,\r\n"
            L"etc.) can see the watermark filling the entire disk surface not used\r\n"
            L"by files.",
            ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL, 16, 216, 400, 92);
    // The lines start where the paragraphs above them do.
    ::SendMessageW(::GetWindow(page, GW_CHILD) ? ::FindWindowExW(page, nullptr, L"EDIT", nullptr) : nullptr,
                   EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    Paragraph(page, L"Click Next to continue.", 16, 336, 400, 17);

    // page1: the watermark text
    page = FPages[PageWatermark];
    Headline(page, L"Select the watermark");
    Paragraph(page,
             L"Please select the text that will be written as a watermark on the entire free surface of your drive(s):",
             16, 72, 393, 41);
    // ES_WANTRETURN makes Enter start a new line here instead of pressing the default button.
    memWatermark = Control(page, L"EDIT", L"", ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_TABSTOP,
                           16, 120, 400, 177, IDC_memWatermark, nullptr, WS_EX_CLIENTEDGE);
    // The program sets no length limit of its own.
    ::SendMessageW(memWatermark, EM_SETLIMITTEXT, 0, 0);
    Link(page, L"Load watermark", 209, 306, IDC_txtButtonLoadWatermark);
    Link(page, L"Save watermark", 321, 306, IDC_txtButtonSaveWatermark);

    // page2: the drives
    page = FPages[PageDrives];
    Headline(page, L"Where to write the watermark");
    Paragraph(page,
             L"Please select the drive(s) where you want to write the watermark. You can select the hard drive(s) or "
             L"any removable drive (such as floppy, ZIP, etc.):",
             16, 72, 400, 57);
    // The checkboxes are the ticks that Notify passes to the wizard. Single selection with
    // full-row select means a click anywhere on a row selects that row.
    lvDrives = Control(page, WC_LISTVIEWW, L"",
                       LVS_REPORT | LVS_SINGLESEL | LVS_SHAREIMAGELISTS | LVS_SHOWSELALWAYS | WS_TABSTOP, 16, 136, 401,
                       150, IDC_lvDrives, FListFont, WS_EX_CLIENTEDGE);
    ListView_SetExtendedListViewStyle(lvDrives, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER |
                                                    LVS_EX_INFOTIP);
    // The system's own small drive icons: the shell's image list, shared, never destroyed here.
    SHFILEINFOW info{};
    // With SHGFI_SYSICONINDEX, the return value is the system image list's handle; when it is
    // zero, no list is attached and the rows show no icons.
    auto images = reinterpret_cast<HIMAGELIST>(
        ::SHGetFileInfoW(L"", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    if (images != nullptr) ListView_SetImageList(lvDrives, images, LVSIL_SMALL);
    struct Column {
        const wchar_t* Caption;
        int Width;
        int Format;
    };
    const Column columns[] = {{L"Name", 150, LVCFMT_LEFT},
                              {L"Type", 120, LVCFMT_LEFT},
                              {L"Total Size", 100, LVCFMT_RIGHT},
                              {L"Free Space", 100, LVCFMT_RIGHT},
                              {L"File System", 100, LVCFMT_LEFT}};
    // The five columns match the five entries above, and ShowDriveRows fills sub-items 1 to 4 in
    // the order of the captions after Name.
    for (int i = 0; i < 5; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        column.fmt = columns[i].Format;
        column.cx = S(columns[i].Width);
        column.pszText = const_cast<wchar_t*>(columns[i].Caption);
        column.iSubItem = i;
        ListView_InsertColumn(lvDrives, i, &column);
    }

    // page3: ready
    page = FPages[PageReady];
    Headline(page, L"Ready to start");
    Paragraph(page,
             L"You are now ready to start writing the watermark on the selected drive(s). Please click Back to change "
             L"any settings, or click Start to begin.",
             16, 72, 400, 73);
    txtRisks = Control(page, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, 16, 136, 400, 150, IDC_txtRisks, FSmallFont);
    chkKeepMark = Control(page, L"BUTTON", L"Keep a mark of", BS_AUTOCHECKBOX | WS_TABSTOP, 16, 296, 110, 22,
                          IDC_chkKeepMark);
    ediKeepMark = Control(page, L"EDIT", L"", ES_NUMBER | ES_RIGHT | WS_TABSTOP, 128, 296, 62, 22, IDC_ediKeepMark,
                          nullptr, WS_EX_CLIENTEDGE);
    // The up-down is bound to the edit and writes its position there as digits without separators.
    // Its range is 1 to 1048576 (1024 x 1024). At build time FWizard is still empty, so the start
    // value is 64.
    udKeepMark = Control(page, UPDOWN_CLASSW, L"",
                         UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 190, 296, 18, 22,
                         IDC_udKeepMark);
    ::SendMessageW(udKeepMark, UDM_SETBUDDY, reinterpret_cast<WPARAM>(ediKeepMark), 0);
    ::SendMessageW(udKeepMark, UDM_SETRANGE32, 1, 1024 * 1024);
    ::SendMessageW(udKeepMark, UDM_SETPOS32, 0, FWizard ? FWizard->KeptMarkMebibytes() : 64);
    txtKeepMarkWhere = Paragraph(page, L"MiB on drives that erase their free space", 216, 299, 200, 36,
                                IDC_txtKeepMarkWhere);
    // ShowReady shows these four controls only when the ready page offers the option.
    for (HWND option : {chkKeepMark, ediKeepMark, udKeepMark, txtKeepMarkWhere}) ::ShowWindow(option, SW_HIDE);

    // page4: the run
    page = FPages[PageRun];
    txtNowAplying = Paragraph(page, L"", 16, 208, 401, 18, IDC_txtNowAplying);
    pbProgress = Control(page, FVN_GAUGE_CLASS, L"", 0, 16, 232, 401, 25, IDC_pbProgress);
    Paragraph(page,
             L"Note: If you get a ''Hard Disk is Full'' message from Windows, please ignore it. The condition is only "
             L"temporary.",
             16, 320, 401, 41);

    // page5: the result
    page = FPages[PageResult];
    txtDone = Headline(page, L"", IDC_txtDone);
    txtHowToCheck = Link(page, L"How to check (advanced users)", 16, 88, IDC_txtHowToCheck);
    Paragraph(page,
             L"We also recommend you to run Quillmore Ferrovane periodically in order to make sure that you will always "
             L"have the watermark written on the entire surface of your drive(s), as file creation or deletion "
             L"operations may remove the watermark from some areas.",
             16, 136, 400, 81);
    // Stays hidden until ShowResult has details to show; its colour depends on FFailuresShown in
    // HandlePageMessage.
    txtFailures = Control(page, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, 16, 224, 400, 104, IDC_txtFailures, FSmallFont);
    ::ShowWindow(txtFailures, SW_HIDE);
    Paragraph(page, L"Click Exit to exit the program.", 16, 336, 400, 17);
}

// ---- the window's messages ------------------------------------------------------------------------

LRESULT CALLBACK TfrmMain::WindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    // WM_NCCREATE carries the pointer given to CreateWindowExW. Storing it and FWindow here lets
    // every later message reach HandleMessage, including those sent before CreateWindowExW
    // returns. Messages that arrive before WM_NCCREATE find no pointer and go to DefWindowProcW.
    if (Message == WM_NCCREATE) {
        auto* self = static_cast<TfrmMain*>(reinterpret_cast<CREATESTRUCTW*>(L)->lpCreateParams);
        ::SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->FWindow = Window;
    }
    auto* self = reinterpret_cast<TfrmMain*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
    return self != nullptr ? self->HandleMessage(Window, Message, W, L) : ::DefWindowProcW(Window, Message, W, L);
}

// The same hand-over as WindowProc, without touching FWindow, so every page shares the one object.
LRESULT CALLBACK TfrmMain::PageProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    if (Message == WM_NCCREATE)
        ::SetWindowLongPtrW(Window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(L)->lpCreateParams));
    auto* self = reinterpret_cast<TfrmMain*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
    return self != nullptr ? self->HandlePageMessage(Window, Message, W, L) : ::DefWindowProcW(Window, Message, W, L);
}

LRESULT TfrmMain::HandlePageMessage(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    switch (Message) {
        // Static controls on the pages, and read-only edits, which also send this message, are
        // drawn on white. Links are blue, the failures text is dark red while it holds failures,
        // and everything else uses the system window text colour. The returned brush paints each
        // control's background.
        case WM_CTLCOLORSTATIC: {
            auto control = reinterpret_cast<HWND>(L);
            auto dc = reinterpret_cast<HDC>(W);
            ::SetBkColor(dc, RGB(255, 255, 255));
            COLORREF color = ::GetSysColor(COLOR_WINDOWTEXT);
            if (IsLink(control)) color = RGB(0, 0, 255);
            else if (control == txtFailures && FFailuresShown) color = RGB(0xA0, 0, 0);
            ::SetTextColor(dc, color);
            return reinterpret_cast<LRESULT>(FWhite);
        }
        // W is the window under the mouse; returning TRUE stops the default handling from putting
        // the arrow back over a link.
        case WM_SETCURSOR:
            if (IsLink(reinterpret_cast<HWND>(W))) {
                ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
                return TRUE;
            }
            break;
        case WM_COMMAND:
        case WM_NOTIFY:
            // The pages' controls speak to the window.
            return ::SendMessageW(FWindow, Message, W, L);
        default:
            break;
    }
    return ::DefWindowProcW(Window, Message, W, L);
}

LRESULT TfrmMain::HandleMessage(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    switch (Message) {
        // Only the panel is painted here, because the white class brush has already cleared the
        // rest. The picture is stretched from the top-left corner by the same scale as the layout,
        // using HALFTONE.
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = ::BeginPaint(Window, &paint);
            // The navy panel on the left with its picture.
            RECT panel{0, 0, S(PanelWidth), S(ClientHeight - BarHeight)};
            ::FillRect(dc, &panel, FNavy);
            if (FPicture != nullptr) {
                BITMAP bitmap{};
                ::GetObjectW(FPicture, sizeof(bitmap), &bitmap);
                HDC memory = ::CreateCompatibleDC(dc);
                HGDIOBJ old = ::SelectObject(memory, FPicture);
                ::SetStretchBltMode(dc, HALFTONE);
                ::StretchBlt(dc, 0, 0, S(bitmap.bmWidth), S(bitmap.bmHeight), memory, 0, 0, bitmap.bmWidth,
                             bitmap.bmHeight, SRCCOPY);
                ::SelectObject(memory, old);
                ::DeleteDC(memory);
            }
            ::EndPaint(Window, &paint);
            return 0;
        }
        // Covers controls placed directly on the main window, such as the bar's etched line.
        case WM_CTLCOLORSTATIC: {
            ::SetBkColor(reinterpret_cast<HDC>(W), RGB(255, 255, 255));
            return reinterpret_cast<LRESULT>(FWhite);
        }
        case WM_COMMAND:
            if (Command(LOWORD(W), HIWORD(W))) return 0;
            break;
        case WM_NOTIFY:
            Notify(*reinterpret_cast<const NMHDR*>(L));
            return 0;
        // FormClose runs before the decision, so the placement is saved even when CloseRequested
        // returns false and the window stays open.
        case WM_CLOSE:
            // The close box during a run stores the place at once; the window goes when the run has.
            FormClose();
            if (FWizard == nullptr || FWizard->CloseRequested()) ::DestroyWindow(Window);
            return 0;
        case WM_DESTROY:
            // FDestroyed stops Create and CloseWindow from touching the window afterwards; the
            // posted WM_QUIT ends the message loop.
            FDestroyed = true;
            ::PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(Window, Message, W, L);
}

// Returns false until the wizard exists and for anything it does not handle, so the caller passes
// such messages to DefWindowProcW. BN_CLICKED and STN_CLICKED share the code value 0, so one test
// covers the buttons, the checkbox and the SS_NOTIFY links.
bool TfrmMain::Command(int Id, int Code) {
    if (FWizard == nullptr) return false;
    if (Code == BN_CLICKED || Code == STN_CLICKED) {
        switch (Id) {
            case IDC_cmdNext: FWizard->Next(); return true;
            case IDC_cmdBack: FWizard->Back(); return true;
            case IDC_cmdExit: FWizard->Exit(); return true;
            case IDC_cmdHelp: cmdHelpClick(); return true;
            case IDC_cmdAbout: cmdAboutClick(); return true;
            case IDC_txtHowToCheck: txtHowToCheckClick(); return true;
            case IDC_txtButtonLoadWatermark: txtButtonLoadWatermarkClick(); return true;
            case IDC_txtButtonSaveWatermark: txtButtonSaveWatermarkClick(); return true;
            case IDC_chkKeepMark: KeptMarkChanged(); return true;
            default: break;
        }
    }
    // EN_CHANGE also arrives when the up-down writes a new number into its buddy edit, so arrow
    // clicks land here too.
    if (Id == IDC_ediKeepMark && Code == EN_CHANGE) {
        KeptMarkChanged();
        return true;
    }
    return false;
}

void TfrmMain::Notify(const NMHDR& Header) {
    // FFillingList is set while ShowDriveRows and ShowTicks change the list, so changes made by
    // the program are not sent back to the wizard.
    if (Header.idFrom != IDC_lvDrives || Header.code != LVN_ITEMCHANGED || FFillingList) return;
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(Header);
    // Only a change in the state-image bits, where the checkbox lives, counts. A row that merely
    // gains LVIS_SELECTED differs only outside LVIS_STATEIMAGEMASK, so the masked XOR is 0 and the
    // change is dropped.
    if ((change.uChanged & LVIF_STATE) == 0 || ((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK) == 0) return;
    // Item indexes equal row indexes because ShowDriveRows inserts the rows in their order.
    FWizard->SetTicked(static_cast<size_t>(change.iItem), ListView_GetCheckState(lvDrives, change.iItem) != FALSE);
}

void TfrmMain::KeptMarkChanged() {
    // UDM_GETPOS32 sets failed when the edit text is not a number in range, for example an empty
    // edit, and the wizard then gets 0 as the size. The edit and arrows are enabled only while the
    // box is ticked.
    const bool keep = ::SendMessageW(chkKeepMark, BM_GETCHECK, 0, 0) == BST_CHECKED;
    BOOL failed = FALSE;
    const int size = static_cast<int>(::SendMessageW(udKeepMark, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed)));
    ::EnableWindow(ediKeepMark, keep);
    ::EnableWindow(udKeepMark, keep);
    FWizard->SetKeptMark(keep, failed ? 0 : size);
}

// ---- what the wizard says ---------------------------------------------------------------------------

void TfrmMain::ShowPage(int Page) {
    // Shows the page at index Page and hides the rest; UpdateWindow paints it at once instead of
    // waiting for the queue.
    for (int i = 0; i < PageCount; ++i) ::ShowWindow(FPages[i], i == Page ? SW_SHOW : SW_HIDE);
    ::UpdateWindow(FPages[Page]);
}

void TfrmMain::ShowButtons(const TNavigationButtons& Buttons) {
    // The focus leaves a button that goes, so the keyboard keeps working.
    HWND focus = ::GetFocus();
    ::SetWindowTextW(cmdBack, Wide(Buttons.Back).c_str());
    ::SetWindowTextW(cmdNext, Wide(Buttons.Next).c_str());
    ::SetWindowTextW(cmdExit, Wide(Buttons.Exit).c_str());
    ::EnableWindow(cmdBack, Buttons.BackEnabled);
    ::EnableWindow(cmdNext, Buttons.NextEnabled);
    ::ShowWindow(cmdBack, Buttons.BackVisible ? SW_SHOW : SW_HIDE);
    ::ShowWindow(cmdNext, Buttons.NextVisible ? SW_SHOW : SW_HIDE);
    // Back loses the focus when it is hidden or disabled, but Next only when it is hidden. The
    // focus then goes to Next if it is visible, otherwise to Exit.
    if ((focus == cmdBack && (!Buttons.BackVisible || !Buttons.BackEnabled)) || (focus == cmdNext && !Buttons.NextVisible))
        ::SetFocus(Buttons.NextVisible ? cmdNext : cmdExit);
}

TBoxAnswer TfrmMain::Ask(const TMessage& Message) {
    UINT type = Message.Icon == TBoxIcon::Question ? MB_ICONQUESTION : MB_ICONERROR;
    switch (Message.Buttons) {
        case TBoxButtons::Ok: type |= MB_OK; break;
        case TBoxButtons::YesNo: type |= MB_YESNO; break;
        case TBoxButtons::YesNoCancel: type |= MB_YESNOCANCEL; break;
    }
    // Only the text is converted to CR LF. IDYES, IDNO and IDCANCEL map to their answers, and
    // every other return, IDOK included, maps to Ok. Esc on a Yes/No/Cancel box returns IDCANCEL,
    // which gives Cancel.
    switch (::MessageBoxW(FWindow, WithCrLf(Message.Text).c_str(), Wide(Message.Caption).c_str(), type)) {
        case IDYES: return TBoxAnswer::Yes;
        case IDNO: return TBoxAnswer::No;
        case IDCANCEL: return TBoxAnswer::Cancel;
        default: return TBoxAnswer::Ok;
    }
}

std::string TfrmMain::BoxText() const {
    // The edit control keeps CR LF line breaks itself; wrapping adds none. The text goes into the
    // ANSI code page, or is refused when the page cannot hold it.
    return marking::WatermarkOfText(common::Utf8FromWide(TextOf(memWatermark)));
}

void TfrmMain::SetBoxText(const std::string& Text) { ::SetWindowTextW(memWatermark, WithCrLf(Text).c_str()); }

void TfrmMain::FocusBox() { ::SetFocus(memWatermark); }

// The list is emptied and refilled with FFillingList set, so the deletions and inserts send
// nothing to the wizard; the ticks and greying follow in ShowTicks.
void TfrmMain::ShowDriveRows(const std::vector<TDriveListRow>& Rows) {
    FFillingList = true;
    ListView_DeleteAllItems(lvDrives);
    // SEM_FAILCRITICALERRORS stops the system from showing its own error box when the shell
    // queries a drive with no medium in it. The old mode is restored after the loop.
    const UINT oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS);
    for (size_t i = 0; i < Rows.size(); ++i) {
        const marking::TDriveRow& row = Rows[i].Row;
        // The shell's own name, type name and small icon of the drive's root, as Explorer shows them.
        SHFILEINFOW shell{};
        const std::wstring root = Wide(row.RootPath);
        std::wstring name = Wide(row.Name), type = Wide(row.TypeName);
        int icon = -1;
        // The shell's name and type win only when they are non-empty. When the call fails, the row
        // keeps its own name and type, and no image is set.
        if (::SHGetFileInfoW(root.c_str(), 0, &shell, sizeof(shell),
                             SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_DISPLAYNAME | SHGFI_TYPENAME) != 0) {
            icon = shell.iIcon;
            if (shell.szDisplayName[0] != L'\0') name = shell.szDisplayName;
            if (shell.szTypeName[0] != L'\0') type = shell.szTypeName;
        }
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | (icon >= 0 ? LVIF_IMAGE : 0);
        item.iItem = static_cast<int>(i);
        item.pszText = name.data();
        item.iImage = icon;
        // The letter goes through unsigned char so that a byte above 127 does not turn negative.
        item.lParam = static_cast<unsigned char>(row.Letter);  // the lower-case letter, as the row's data
        const int index = ListView_InsertItem(lvDrives, &item);
        // The cells follow the column order after Name: Type, Total Size, Free Space, File System.
        const std::wstring cells[] = {type, Wide(row.TotalSize), Wide(row.FreeSpace), Wide(row.FileSystem)};
        for (int column = 0; column < 4; ++column)
            ListView_SetItemText(lvDrives, index, column + 1, const_cast<wchar_t*>(cells[column].c_str()));
    }
    ::SetErrorMode(oldMode);
    FFillingList = false;
    ShowTicks(Rows);
}

// The ticks and the LVIS_CUT greying are set with FFillingList raised, so the wizard is not told
// about the state it has just given.
void TfrmMain::ShowTicks(const std::vector<TDriveListRow>& Rows) {
    FFillingList = true;
    for (size_t i = 0; i < Rows.size(); ++i) {
        const int index = static_cast<int>(i);
        ListView_SetCheckState(lvDrives, index, Rows[i].Ticked);
        ListView_SetItemState(lvDrives, index, Rows[i].Cut ? LVIS_CUT : 0, LVIS_CUT);
    }
    FFillingList = false;
}

// The risks label is hidden when it is empty. The checkbox is ticked only when the wizard keeps a
// mark and the option is offered. The closing KeptMarkChanged pushes the shown state back, so a
// page without the offer tells the wizard keep = false.
void TfrmMain::ShowReady(const TReadyPage& Ready) {
    ::SetWindowTextW(txtRisks, WithCrLf(Ready.Risks).c_str());
    ::ShowWindow(txtRisks, Ready.Risks.empty() ? SW_HIDE : SW_SHOW);
    for (HWND option : {chkKeepMark, ediKeepMark, udKeepMark, txtKeepMarkWhere})
        ::ShowWindow(option, Ready.OfferKeptMark ? SW_SHOW : SW_HIDE);
    ::SendMessageW(chkKeepMark, BM_SETCHECK, FWizard->KeptMark() && Ready.OfferKeptMark ? BST_CHECKED : BST_UNCHECKED, 0);
    ::SendMessageW(udKeepMark, UDM_SETPOS32, 0, FWizard->KeptMarkMebibytes());
    KeptMarkChanged();
}

// Sets the label only when the text differs, so repeated identical status calls during a run cause
// no repaint.
void TfrmMain::ShowStatus(const std::string& Text) {
    const std::wstring text = Wide(Text);
    if (TextOf(txtNowAplying) != text) ::SetWindowTextW(txtNowAplying, text.c_str());
}

void TfrmMain::ShowProgress(int Percent) { ::SendMessageW(pbProgress, PBM_SETPOS, static_cast<WPARAM>(Percent), 0); }

// Drains the queue without waiting, for callers that keep the thread busy. IsDialogMessageW gives
// Tab, Enter and Esc their dialog meanings. A WM_QUIT taken here is posted again with the same
// exit code, and the pump stops.
void TfrmMain::ProcessMessages() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // For the loop that waits for it once the run is over.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (::IsDialogMessageW(FWindow, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

void TfrmMain::ShowResult(const TRunReport& Report) {
    ::SetWindowTextW(txtDone, Wide(Report.Headline).c_str());
    ::ShowWindow(txtHowToCheck, Report.HowToCheckVisible ? SW_SHOW : SW_HIDE);
    // The flag is set before the text, so the repaint that follows colours the details red only
    // when they are failures.
    FFailuresShown = Report.DetailsAreFailures;
    ::SetWindowTextW(txtFailures, WithCrLf(Report.Details).c_str());
    ::ShowWindow(txtFailures, Report.Details.empty() ? SW_HIDE : SW_SHOW);
}

void TfrmMain::ShowError(const std::string& Text) {
    ::MessageBoxW(FWindow, Wide(Text).c_str(), Wide(WizardTitle).c_str(), MB_ICONERROR | MB_OK);
}

// Does nothing once WM_DESTROY has run. Otherwise it saves the place and destroys the window
// without the CloseRequested check made in WM_CLOSE.
void TfrmMain::CloseWindow() {
    if (FDestroyed) return;
    FormClose();
    ::DestroyWindow(FWindow);
}

// ---- the window place, the files and the small dialogs --------------------------------------------

void TfrmMain::RestoreFormPlacement() {
    // Centred on the desktop (all monitors), then each stored edge that is not the marker.
    RECT frame{};
    ::GetWindowRect(FWindow, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    // The centre is taken over the virtual screen spanning all monitors. With a virtual screen
    // from 0 to 1920 and a window 640 wide, left is 0 + (1920 - 640) / 2 = 640.
    int left = ::GetSystemMetrics(SM_XVIRTUALSCREEN) + (::GetSystemMetrics(SM_CXVIRTUALSCREEN) - width) / 2;
    int top = ::GetSystemMetrics(SM_YVIRTUALSCREEN) + (::GetSystemMetrics(SM_CYVIRTUALSCREEN) - height) / 2;
    bool readable = true;
    int32_t stored[2] = {NoPlacementValue, NoPlacementValue};
    // Opening the key makes it; the section comes with the first close.
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) ==
        ERROR_SUCCESS)
        ::RegCloseKey(key);
    HKEY section = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, SettingsSection, 0, KEY_READ, &section) == ERROR_SUCCESS) {
        const wchar_t* names[2] = {L"Left", L"Top"};
        for (int i = 0; i < 2 && readable; ++i) {
            DWORD type = 0;
            wchar_t data[64] = {};
            // The size is one character short of the buffer, so the zeroed last character always
            // ends the string.
            DWORD size = sizeof(data) - sizeof(wchar_t);
            const LONG status =
                ::RegQueryValueExW(section, names[i], nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
            if (status == ERROR_FILE_NOT_FOUND) continue;
            // A value of another type is an error that leaves the whole place unapplied.
            if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) readable = false;
            else if (type != REG_SZ && type != REG_EXPAND_SZ) readable = false;
            else stored[i] = PlacementValueFromText(common::AnsiFromWide(data));
        }
        ::RegCloseKey(section);
    }
    // Each stored edge replaces its centred one on its own, so with only Top stored the window
    // still centres horizontally.
    if (readable) {
        if (stored[0] != NoPlacementValue) left = stored[0];
        if (stored[1] != NoPlacementValue) top = stored[1];
    }
    ::SetWindowPos(FWindow, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfrmMain::SaveFormPlacement() {
    RECT frame{};
    // A minimized window's rectangle is the iconic one, so the normal position from the placement
    // is stored instead.
    if (::IsIconic(FWindow)) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        ::GetWindowPlacement(FWindow, &placement);
        frame = placement.rcNormalPosition;
    } else {
        ::GetWindowRect(FWindow, &frame);
    }
    HKEY section = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, SettingsSection, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &section,
                          nullptr) != ERROR_SUCCESS)
        return;
    for (const auto& [name, value] : {std::pair{L"Left", frame.left}, std::pair{L"Top", frame.top}}) {
        // Each edge is written as decimal text with its terminator counted. For example, -8 is
        // stored as "-8": 3 characters with the null, 6 bytes.
        const std::wstring text = std::to_wstring(value);
        ::RegSetValueExW(section, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    ::RegCloseKey(section);
}

void TfrmMain::FormClose() {
    // A place that cannot be stored is not worth keeping the user from leaving.
    SaveFormPlacement();
}

void TfrmMain::cmdHelpClick() {
    const std::wstring help = Wide(common::JoinPath(FProgramFolder, "fvnwriter.html"));
    // ShellExecuteW returns a value above 32 on success. A value such as 2, for a missing file,
    // leads to the error box naming the path.
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(FWindow, L"open", help.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) ShowError("The manual \"" + common::AnsiFromWide(help) + "\" could not be opened.");
}

void TfrmMain::cmdAboutClick() { ShowAboutBox(FInstance, FWindow, FProgramFolder); }

void TfrmMain::txtHowToCheckClick() { ShowCheckDialog(FInstance, FWindow, FProgramFolder); }

namespace {

// The shell's open or save dialog for a watermark file, starting at `last`; false when cancelled.
bool AskWatermarkFile(HWND owner, bool save, std::wstring& last) {
    wchar_t file[MAX_PATH * 4] = {};
    // The buffer is zeroed and at most one character less than its size is copied in, so the start
    // path always ends in a null.
    last.copy(file, std::size(file) - 1);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    // Each filter is a description followed by a pattern, and the list ends in a double null: the
    // literal's last \0 plus its own terminator.
    dialog.lpstrFilter = L"Ferrovane files (*.fvn)\0*.fvn\0";
    dialog.lpstrFile = file;
    dialog.nMaxFile = static_cast<DWORD>(std::size(file));
    dialog.lpstrTitle = save ? L"Save watermark" : L"Load watermark";
    dialog.lpstrDefExt = save ? L"fvn" : nullptr;
    // OFN_OVERWRITEPROMPT asks before an existing file is replaced on save; OFN_FILEMUSTEXIST
    // refuses the names of missing files on load.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_ENABLESIZING |
                   (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    if (!(save ? ::GetSaveFileNameW(&dialog) : ::GetOpenFileNameW(&dialog))) return false;
    // last changes only on OK. Open and save each keep their own last file, so each dialog reopens
    // at its own last choice.
    last = file;
    return true;
}

}  // namespace

// The chosen path is converted to the ANSI code page and handed to the wizard; on cancel nothing
// happens.
void TfrmMain::txtButtonLoadWatermarkClick() {
    if (AskWatermarkFile(FWindow, false, FLastOpenFile)) FWizard->LoadWatermark(common::AnsiFromWide(FLastOpenFile));
}

void TfrmMain::txtButtonSaveWatermarkClick() {
    if (AskWatermarkFile(FWindow, true, FLastSaveFile)) FWizard->SaveWatermark(common::AnsiFromWide(FLastSaveFile));
}

}  // namespace writer::win32
