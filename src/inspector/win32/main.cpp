// fvnscan.exe, "Ferrovane Diskloupe" for Windows: shows a drive's raw sectors and finds the
// watermark in them. Native Win32 and the common controls, nothing else.
#include "inspector/win32/MainWindow.h"

#include <windows.h>
#include <commctrl.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS | ICC_USEREX_CLASSES};
    InitCommonControlsEx(&controls);
    inspector::win32::TfrmMain frmMain(instance);
    if (!frmMain.Create(show)) return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (frmMain.TranslateKeys(msg)) continue;
        // Tab and Shift+Tab between the window's controls, as in a dialog.
        if (IsDialogMessageW(frmMain.Window(), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
