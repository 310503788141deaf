// fvnwriter.exe: writes the owner's watermark over the free space of the chosen drives; the
// wizard on the Win32 API and the common controls, one self-contained program.
#include "writer/win32/FormMain.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <cstdlib>
#include <memory>
#include <string>

int WINAPI wWinMain(HINSTANCE Instance, HINSTANCE, PWSTR, int Show) {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES |
                     ICC_STANDARD_CLASSES;
    ::InitCommonControlsEx(&controls);
    (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

    // FVN_DRIVES ("Q") lists only those drives: the tests that run the program make their own
    // volumes, and it must not list, tick or write any other.
    const char* letters = std::getenv("FVN_DRIVES");
    writer::win32::TfrmMain frmMain(Instance, letters != nullptr ? letters : "");
    if (!frmMain.Create(Show)) return 1;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (::IsDialogMessageW(frmMain.Handle(), &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    ::CoUninitialize();
    return static_cast<int>(message.wParam);
}
