// Drives fvnscan.exe through its controls by window messages, as a user would through the
// mouse and keys: picks a drive, goes to a sector and checks the bytes shown against the raw
// image, searches the drive for a text from its first sector forward and checks where the hit
// is marked, and finds the next one with F3.
// Usage: fvnscan_driver FVNSCAN_EXE LETTER TEXT IMAGE [SHOTS]
//   IMAGE: the drive's raw image, as a Windows path, to compare the bytes shown with.
//   SHOTS: a folder; at each stage worth a picture the driver makes SHOTS\<stage> and waits
//   until someone (the screenshot script) has removed it.
// The windows' headers first: the cores' names clash with <windows.h>'s macros.
#include "inspector/win32/MainWindow.h"
#include "inspector/win32/SearchDialog.h"
#include "inspector/logic/HexModel.h"
#include "inspector/win32/HexViewWindow.h"
#include "inspector/win32/TextPrompt.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/win32/WideText.h"

using namespace inspector::win32;

namespace {

DWORD g_pid = 0;
HANDLE g_process = nullptr;
std::wstring g_shots;

[[noreturn]] void Fail(const std::string& why) {
    std::printf("FAILED: %s\n", why.c_str());
    std::fflush(stdout);
    if (g_process) TerminateProcess(g_process, 1);
    std::exit(1);
}

std::wstring TextOf(HWND window) {
    const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

std::string Narrow(const std::wstring& text) { return common::Utf8FromWide(text); }

struct TSearch {
    const wchar_t* Class;
    HWND Found;
};

BOOL CALLBACK FindOwnProc(HWND window, LPARAM data) {
    auto* s = reinterpret_cast<TSearch*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    if (pid == g_pid && IsWindowVisible(window) && wcscmp(name, s->Class) == 0) {
        s->Found = window;
        return FALSE;
    }
    return TRUE;
}

// The program's visible top-level window of a class.
HWND FindOwn(const wchar_t* cls) {
    TSearch search{cls, nullptr};
    EnumWindows(FindOwnProc, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// The text of a message box that is open, empty when none is.
std::string OpenMessageBox(HWND* box = nullptr) {
    HWND found = FindOwn(L"#32770");
    if (box) *box = found;
    if (!found) return {};
    std::string text;
    for (HWND child = GetWindow(found, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[32] = L"";
        GetClassNameW(child, name, 32);
        if (_wcsicmp(name, L"Static") == 0) text += Narrow(TextOf(child));
    }
    return text.empty() ? "(a message box)" : text;
}

// Waits for a condition for up to `seconds`; message boxes that appear meanwhile are answered
// OK and reported, and fail the wait unless `allowBoxes`.
template <typename Condition>
void WaitFor(const char* what, Condition condition, int seconds = 60, bool allowBoxes = false) {
    for (int i = 0; i < seconds * 20; ++i) {
        HWND box = nullptr;
        const std::string message = OpenMessageBox(&box);
        if (!message.empty()) {
            std::printf("message box: %s\n", message.c_str());
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            if (!allowBoxes) Fail(std::string("a message box while waiting for ") + what);
        }
        if (condition()) return;
        if (WaitForSingleObject(g_process, 50) == WAIT_OBJECT_0) Fail(std::string("fvnscan.exe ended while waiting for ") + what);
    }
    Fail(std::string("timed out waiting for ") + what);
}

// A stage worth a picture: SHOTS\<stage> is made, and the picture taken once it is gone.
void Stage(const char* name) {
    std::printf("stage: %s\n", name);
    std::fflush(stdout);
    if (g_shots.empty()) return;
    const std::wstring flag = g_shots + L"\\" + common::WideFromUtf8(name);
    Sleep(500);  // repainted
    CreateDirectoryW(flag.c_str(), nullptr);
    for (int i = 0; i < 1200 && GetFileAttributesW(flag.c_str()) != INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
}

std::vector<uint8_t> ReadImage(const std::wstring& path, uint64_t at, size_t size) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::vector<uint8_t> bytes(size);
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (!in) Fail("cannot read the image " + Narrow(path));
    return bytes;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) {
        std::printf("usage: fvnscan_driver FVNSCAN_EXE LETTER TEXT IMAGE [SHOTS]\n");
        return 2;
    }
    const std::wstring exe = argv[1];
    const wchar_t letter = static_cast<wchar_t>(towupper(argv[2][0]));
    const std::wstring text = argv[3];
    const std::wstring image = argv[4];
    if (argc > 5) g_shots = argv[5];
    const std::string textBytes = Narrow(text);

    // Where the text first lies on the raw volume: what a search from sector 0 must find.
    std::ifstream in(image.c_str(), std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t first = raw.find(textBytes);
    if (first == std::string::npos) Fail("the image does not hold the text");
    const uint64_t imageSectors = raw.size() / 512;
    const int64_t hitSector = static_cast<int64_t>(first / 512);
    const int hitOffset = static_cast<int>(first % 512);
    std::printf("the text first lies at byte %zu: sector %lld, offset %d\n", first, static_cast<long long>(hitSector), hitOffset);

    SHELLEXECUTEINFOW run{};
    run.cbSize = sizeof run;
    run.fMask = SEE_MASK_NOCLOSEPROCESS;
    run.lpVerb = L"open";
    run.lpFile = exe.c_str();
    run.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&run) || run.hProcess == nullptr) Fail("cannot start " + Narrow(exe));
    g_process = run.hProcess;
    g_pid = GetProcessId(g_process);

    // The window, after whatever its first choice (drive C:) had to say.
    HWND main = nullptr;
    WaitFor("the inspector window", [&] { return (main = FindOwn(MainWindowClass)) != nullptr; }, 60, true);
    HWND drives = GetDlgItem(main, idDrives), edit = GetDlgItem(main, idCurSector), bar = GetDlgItem(main, idSectorScroller);
    HWND last = GetDlgItem(main, idLastSector), view = GetDlgItem(main, idHexViewer);
    // Answer what C: has to say (Wine's C: is a folder, not a volume) before going on.
    Sleep(1000);
    WaitFor("the start to settle", [] { return OpenMessageBox().empty(); }, 10, true);
    Stage("start");

    // ---- The drive, picked in the list as a user picks it --------------------------------------
    int index = -1;
    const DWORD present = GetLogicalDrives();
    for (int i = 0, row = 0; i < 26; ++i) {
        if ((present & (1u << i)) == 0) continue;
        if (L'A' + i == letter) index = row;
        ++row;
    }
    if (index < 0) Fail("the drive is not there");
    std::printf("picking item %d, %lc:\n", index, letter);
    PostMessageW(drives, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    PostMessageW(main, WM_COMMAND, MAKEWPARAM(idDrives, CBN_SELCHANGE), reinterpret_cast<LPARAM>(drives));
    const std::string lastText = "Last sector: " + std::to_string(imageSectors - 1);
    WaitFor("the drive's last sector", [&] {
        std::string label = Narrow(TextOf(last));
        std::erase_if(label, [](char c) { return c == ',' || c == '.' || c == ' ' || c == '\xA0'; });
        std::string wanted = lastText;
        std::erase_if(wanted, [](char c) { return c == ' '; });
        return label.find(wanted) != std::string::npos && TextOf(edit) == L"0";
    });
    std::printf("drive shown: %s\n", Narrow(TextOf(last)).c_str());

    // ---- A sector, typed into the sector edit and entered --------------------------------------
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(std::to_wstring(hitSector).c_str()));
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
    WaitFor("the typed sector", [&] { return SendMessageW(bar, SBM_GETPOS, 0, 0) == hitSector; });
    inspector::THexModel expected;
    const std::vector<uint8_t> sector = ReadImage(image, static_cast<uint64_t>(hitSector) * 512, 512);
    expected.SetBytes(sector.data(), 512);
    std::string rows;
    for (int row = 0; row < expected.RowCount(); ++row) rows += expected.RowText(row) + "\r\n";
    WaitFor("the sector's bytes in the view", [&] { return Narrow(TextOf(view)) == rows; }, 10);
    std::printf("sector %lld shown as on the image\n", static_cast<long long>(hitSector));
    Stage("main-sector");

    // ---- The scroll bar's right arrow: held, the view is a step behind; let go, it catches up ----
    const std::wstring before = TextOf(edit);
    PostMessageW(main, WM_HSCROLL, MAKEWPARAM(SB_LINERIGHT, 0), reinterpret_cast<LPARAM>(bar));
    WaitFor("the step", [&] { return SendMessageW(bar, SBM_GETPOS, 0, 0) == hitSector + 1; });
    if (TextOf(edit) != before) Fail("the view moved before the scroll action ended");
    PostMessageW(main, WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(bar));
    WaitFor("the end of the scroll", [&] { return Narrow(TextOf(edit)) == std::to_string(hitSector + 1); });
    std::printf("scrolled to sector %lld\n", static_cast<long long>(hitSector + 1));

    // ---- The search dialog: from the first sector, forward --------------------------------------
    HWND searchButton = GetDlgItem(main, idSearch);
    PostMessageW(main, WM_COMMAND, MAKEWPARAM(idSearch, BN_CLICKED), reinterpret_cast<LPARAM>(searchButton));
    HWND dialog = nullptr;
    WaitFor("the search dialog", [&] { return (dialog = FindOwn(SearchDialogClass)) != nullptr; });
    if (IsWindowEnabled(main)) Fail("the inspector window can be used while the search dialog is open");
    std::printf("dialog: %s\n", Narrow(TextOf(dialog)).c_str());
    for (auto [id, on] : {std::pair{idSearchFromFirstSector, true}, {idSearchFromLastSector, false}, {idSearchFromSector, false},
                          {idSearchForward, true}, {idSearchBackward, false}})
        SendDlgItemMessageW(dialog, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    SendDlgItemMessageW(dialog, idSearchText, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    Stage("search-dialog");
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(idSearchButton, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, idSearchButton)));
    WaitFor("the hit", [&] { return !IsWindowVisible(dialog) && SendMessageW(view, HVM_GETMARK, 0, 0) != -1; }, 300);
    const auto mark = SendMessageW(view, HVM_GETMARK, 0, 0);
    const std::string shown = Narrow(TextOf(edit));
    std::printf("hit: sector %s, marked from %d for %d bytes, caret on %d\n", shown.c_str(), LOWORD(mark), HIWORD(mark),
                static_cast<int>(SendMessageW(view, HVM_GETCARET, 0, 0)));
    if (shown != std::to_string(hitSector)) Fail("the hit is not in sector " + std::to_string(hitSector));
    if (LOWORD(mark) != hitOffset) Fail("the hit is not marked at offset " + std::to_string(hitOffset));
    const auto markedHere = static_cast<size_t>(std::min<int>(static_cast<int>(textBytes.size()), 512 - hitOffset));
    if (HIWORD(mark) != markedHere) Fail("the mark does not cover the text");
    if (SendMessageW(view, HVM_GETCARET, 0, 0) != hitOffset) Fail("the caret is not on the hit");
    if (std::string(sector.begin() + hitOffset, sector.begin() + hitOffset + static_cast<long>(markedHere)) !=
        textBytes.substr(0, markedHere))
        Fail("the marked bytes are not the text");
    // The status line says where the caret is and which encoding the hit is in (fvn.exe wrote
    // the text in the code page; a text of ASCII alone is the same in all of them).
    const std::string status = Narrow(TextOf(GetDlgItem(main, idStatusBar)));
    std::printf("status: %s\n", status.c_str());
    if (status.find("Found in ASCII") == std::string::npos) Fail("the status line does not name the hit's encoding");
    Stage("main-hit");

    // ---- F3: the next one -------------------------------------------------------------------------
    const size_t next = raw.find(textBytes, first + 1);
    if (next != std::string::npos) {
        PostMessageW(main, WM_COMMAND, MAKEWPARAM(IDM_FINDNEXT, 1), 0);
        const std::string nextSector = std::to_string(next / 512);
        WaitFor("the next hit", [&] {
            return IsWindowEnabled(main) && Narrow(TextOf(edit)) == nextSector &&
                   LOWORD(SendMessageW(view, HVM_GETMARK, 0, 0)) == next % 512;
        }, 120);
        std::printf("next hit: sector %s, offset %zu\n", nextSector.c_str(), next % 512);
    }

    // ---- Ctrl+G: a byte offset on the drive, typed in hex --------------------------------------
    PostMessageW(main, WM_COMMAND, MAKEWPARAM(IDM_GOTOOFFSET, 1), 0);
    HWND prompt = nullptr;
    WaitFor("the go-to prompt", [&] { return (prompt = FindOwn(TextPromptClass)) != nullptr; });
    const uint64_t target = static_cast<uint64_t>(hitSector + 3) * 512 + 0x1F;
    wchar_t typed[32];
    swprintf(typed, 32, L"0x%llX", static_cast<unsigned long long>(target));
    SendDlgItemMessageW(prompt, idPromptText, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed));
    Stage("goto");
    PostMessageW(prompt, WM_COMMAND, IDOK, 0);
    WaitFor("the byte typed", [&] {
        return IsWindowEnabled(main) && Narrow(TextOf(edit)) == std::to_string(hitSector + 3) &&
               SendMessageW(view, HVM_GETCARET, 0, 0) == 0x1F;
    });
    std::printf("went to byte %s: sector %lld, offset 31\n", Narrow(typed).c_str(), static_cast<long long>(hitSector + 3));

    PostMessageW(main, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(g_process, 10000) != WAIT_OBJECT_0) Fail("fvnscan.exe did not end when its window closed");
    std::printf("PASSED\n");
    return 0;
}
