// Drives fvnwriter.exe through its six pages by window messages, as a user's clicks would: the
// welcome page, the text (one the code page cannot hold first), the drives (Next with nothing ticked first), the ready page, the run
// (Cancel answered No on the way), the result; then About, its licence tab, How to check, Exit.
// It starts the program itself, so the environment (FVN_DRIVES) reaches it. Prints the result
// page's texts; exit status 0 when every step went as it should.
// Usage: fvnwriter-driver FVNWRITER_EXE TEXT SHOT_FOLDER FILE_FOLDER
// FILE_FOLDER holds "load.fvn", which the load link's dialog opens; the save link's dialog saves
// the text there as "saved" (the dialog adds ".fvn").
// With SHOT_FOLDER, before each screenshot it writes NAME.want there and waits for NAME.png,
// which the test script makes of the screen.
#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "writer/win32/WriterControls.h"

namespace {

HWND g_main = nullptr;
DWORD g_process = 0;
HANDLE g_handle = nullptr;
std::wstring g_shots;

[[noreturn]] void Fail(const std::string& what) {
    std::printf("FAILED: %s\n", what.c_str());
    std::fflush(stdout);
    // The program goes too: a Wine desktop stays while a program of it runs.
    if (g_handle != nullptr) ::TerminateProcess(g_handle, 1);
    std::exit(1);
}

bool WaitFor(const std::function<bool()>& done, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

struct Search {
    int Id;
    HWND Found;
};

BOOL CALLBACK Visit(HWND child, LPARAM data) {
    auto* s = reinterpret_cast<Search*>(data);
    if (::GetDlgCtrlID(child) != s->Id) return TRUE;
    s->Found = child;
    return FALSE;
}

HWND Find(HWND parent, int id) {
    Search search{id, nullptr};
    ::EnumChildWindows(parent, Visit, reinterpret_cast<LPARAM>(&search));
    if (search.Found == nullptr) Fail("no control " + std::to_string(id));
    return search.Found;
}

std::string Text(HWND window) {
    wchar_t text[4096] = {};
    ::SendMessageW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
    char bytes[8192] = {};
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof(bytes), nullptr, nullptr);
    return bytes;
}

// A click as the control's own notification to its window, posted: a click that starts the run
// returns only when the run has ended.
void Click(HWND window, int id, int code = BN_CLICKED) {
    HWND control = Find(window, id);
    ::PostMessageW(::GetParent(control), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

bool PageShown(int page) { return ::IsWindowVisible(Find(g_main, IDC_page0 + page)) != FALSE; }

void ExpectPage(int page) {
    if (!WaitFor([&] { return PageShown(page); }, page == 5 ? 600 : 30))
        Fail("page " + std::to_string(page) + " did not come");
}

void Shot(const std::string& name) {
    if (g_shots.empty()) return;
    // Let the window paint first.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const std::wstring base = g_shots + L"\\" + std::wstring(name.begin(), name.end());
    // The part of the screen to keep: the main window and whatever dialog lies over it.
    RECT frame{};
    ::GetWindowRect(g_main, &frame);
    for (const wchar_t* dialog : {FVN_ABOUT_CLASS, FVN_CHECK_CLASS, L"#32770"}) {
        HWND over = ::FindWindowW(dialog, nullptr);
        RECT more{};
        if (over != nullptr && ::IsWindowVisible(over) && ::GetWindowRect(over, &more)) ::UnionRect(&frame, &frame, &more);
    }
    const std::string place = std::to_string(frame.left) + " " + std::to_string(frame.top) + " " +
                              std::to_string(frame.right - frame.left) + " " + std::to_string(frame.bottom - frame.top);
    HANDLE want = ::CreateFileW((base + L".want").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(want, place.data(), static_cast<DWORD>(place.size()), &written, nullptr);
    ::CloseHandle(want);
    if (!WaitFor([&] { return ::GetFileAttributesW((base + L".png").c_str()) != INVALID_FILE_ATTRIBUTES; }, 60))
        Fail("no screenshot " + name);
}

// A message box of the program (dialog class #32770) with this caption.
HWND WaitForBox(const wchar_t* caption) {
    HWND box = nullptr;
    if (!WaitFor([&] {
            box = ::FindWindowW(L"#32770", caption);
            return box != nullptr && ::IsWindowVisible(box);
        }))
        Fail("no message box");
    return box;
}

void Answer(HWND box, int button) {
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    if (!WaitFor([&] { return !::IsWindow(box); })) Fail("the message box stayed");
}

// A file dialog with this title: its file name typed, then Open or Save.
void FileDialog(const wchar_t* title, const std::wstring& name, const std::string& shot) {
    HWND dialog = nullptr;
    if (!WaitFor([&] {
            dialog = ::FindWindowW(L"#32770", title);
            return dialog != nullptr && ::IsWindowVisible(dialog);
        }))
        Fail("no file dialog");
    // The name box: the combo box cmb13 (1148) of the Explorer-style dialog, or its edit edt1 (1152).
    HWND box = ::GetDlgItem(dialog, 1148);
    if (box == nullptr) box = ::GetDlgItem(dialog, 1152);
    if (box == nullptr) Fail("no file name box");
    ::SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    Shot(shot);
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
    if (!WaitFor([&] { return !::IsWindow(dialog); })) Fail("the file dialog stayed");
}

// The check box of a list row, set in the program's own memory (the list view reads its item there).
void SetTick(HWND list, int row, bool ticked) {
    HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, g_process);
    void* remote = ::VirtualAllocEx(process, nullptr, sizeof(LVITEMW), MEM_COMMIT, PAGE_READWRITE);
    LVITEMW item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(ticked ? 2 : 1);
    ::WriteProcessMemory(process, remote, &item, sizeof(item), nullptr);
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote));
    ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    ::CloseHandle(process);
}

bool Ticked(HWND list, int row) {
    return ((::SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) >> 12) - 1) == 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) Fail("usage: fvnwriter-driver FVNWRITER_EXE TEXT SHOT_FOLDER FILE_FOLDER");
    g_shots = argv[3];
    const std::wstring files = argv[4];
    std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // Started in the file folder, where the file dialogs then open.
    if (!::CreateProcessW(argv[1], command.data(), nullptr, nullptr, FALSE, 0, nullptr, files.c_str(), &startup, &started))
        Fail("fvnwriter.exe did not start");
    g_process = started.dwProcessId;
    g_handle = started.hProcess;
    if (!WaitFor([] {
            g_main = ::FindWindowW(FVN_WRITER_CLASS, nullptr);
            return g_main != nullptr && ::IsWindowVisible(g_main);
        }))
        Fail("no wizard window");

    ExpectPage(0);
    if (!WaitFor([] { return !::IsWindowEnabled(Find(g_main, IDC_cmdBack)); }, 5)) Fail("Back is enabled on the welcome page");
    Shot("page0");
    Click(g_main, IDC_cmdNext);
    ExpectPage(1);
    // A name the ANSI code page (Windows-1252) cannot hold is refused, not written as look-alikes.
    HWND memo = Find(g_main, IDC_memWatermark);
    ::SendMessageW(memo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"\u0141\u00F3d\u017A, Kowalski"));
    Click(g_main, IDC_cmdNext);
    HWND refused = nullptr;
    if (!WaitFor([&] {
            refused = ::FindWindowW(L"#32770", L"Quillmore Ferrovane");
            return refused != nullptr && ::IsWindowVisible(refused);
        }))
        Fail("a text outside the code page was not refused");
    Shot("page1-refused");
    Answer(refused, IDOK);
    if (!PageShown(1)) Fail("the refused text left the text page");
    // The load link: the file's LF line breaks come into the box as CR LF.
    Click(g_main, IDC_txtButtonLoadWatermark, STN_CLICKED);
    FileDialog(L"Load watermark", files + L"\\load.fvn", "load-dialog");
    if (Text(memo) != "Line one\r\nLine two") Fail("the loaded file is not in the box: " + Text(memo));
    ::SendMessageW(memo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[2]));
    Shot("page1");
    // The save link: the text as it is, under the name typed with ".fvn" added.
    Click(g_main, IDC_txtButtonSaveWatermark, STN_CLICKED);
    FileDialog(L"Save watermark", files + L"\\saved", "save-dialog");
    Click(g_main, IDC_cmdNext);
    ExpectPage(2);

    // Only the test's own drive is there, ticked as a fixed drive.
    HWND list = Find(g_main, IDC_lvDrives);
    const auto rows = ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    if (rows != 1) Fail("the drive list holds " + std::to_string(rows) + " rows, not the test's drive alone");
    if (!Ticked(list, 0)) Fail("the fixed drive is not ticked");
    Shot("page2");
    SetTick(list, 0, false);
    Click(g_main, IDC_cmdNext);
    HWND box = WaitForBox(L"No drives selected");
    Shot("page2-no-drives");
    Answer(box, IDOK);
    if (!PageShown(2)) Fail("Next with no drive left the drive page");
    SetTick(list, 0, true);
    Click(g_main, IDC_cmdNext);
    ExpectPage(3);
    if (Text(Find(g_main, IDC_cmdNext)) != "Start") Fail("Next does not read Start on the ready page");
    Shot("page3");

    // Start, and Cancel at once: the question comes with the run's first progress and holds it.
    Click(g_main, IDC_cmdNext);
    Click(g_main, IDC_cmdExit);
    box = WaitForBox(L"Please confirm");
    if (!PageShown(4)) Fail("the run's page is not shown");
    Shot("page4-cancel");
    Answer(box, IDNO);
    ExpectPage(5);
    const std::string done = Text(Find(g_main, IDC_txtDone));
    const std::string details = Text(Find(g_main, IDC_txtFailures));
    std::printf("RESULT: %s\nDETAILS: %s\n", done.c_str(), details.c_str());
    std::fflush(stdout);
    if (Text(Find(g_main, IDC_cmdExit)) != "Exit") Fail("Exit does not read Exit on the result page");
    if (::IsWindowVisible(Find(g_main, IDC_cmdNext)) || ::IsWindowVisible(Find(g_main, IDC_cmdBack)))
        Fail("Back or Next shown on the result page");
    Shot("page5");

    Click(g_main, IDC_cmdAbout);
    HWND about = nullptr;
    if (!WaitFor([&] { return (about = ::FindWindowW(FVN_ABOUT_CLASS, nullptr)) != nullptr && ::IsWindowVisible(about); }))
        Fail("no About box");
    Shot("about");
    HWND tabs = Find(about, IDC_PageControl1);
    // A click on the second tab, a little right of the first one's caption.
    RECT first{};
    ::GetClientRect(tabs, &first);
    const LPARAM at = MAKELPARAM(::MulDiv(110, first.right, 331), ::MulDiv(10, first.bottom, 338));
    ::PostMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(tabs, WM_LBUTTONUP, 0, at);
    if (!WaitFor([&] { return ::IsWindowVisible(Find(about, IDC_memLicense)) != FALSE; })) Fail("no licence tab");
    if (Text(Find(about, IDC_memLicense)).empty()) Fail("the licence is empty");
    Shot("about-license");
    ::PostMessageW(about, WM_CLOSE, 0, 0);
    if (!WaitFor([&] { return !::IsWindow(about); })) Fail("the About box stayed");

    Click(g_main, IDC_txtHowToCheck, STN_CLICKED);
    HWND check = nullptr;
    if (!WaitFor([&] { return (check = ::FindWindowW(FVN_CHECK_CLASS, nullptr)) != nullptr && ::IsWindowVisible(check); }))
        Fail("no How to check dialog");
    Shot("howtocheck");
    ::PostMessageW(check, WM_CLOSE, 0, 0);
    if (!WaitFor([&] { return !::IsWindow(check); })) Fail("the How to check dialog stayed");

    Click(g_main, IDC_cmdExit);
    if (::WaitForSingleObject(started.hProcess, 30000) != WAIT_OBJECT_0) Fail("Exit did not end the program");
    std::printf("PASSED\n");
    return 0;
}
