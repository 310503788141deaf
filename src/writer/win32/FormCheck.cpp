/*
 * Shows a modal dialog with two parts: a button that starts the inspector executable from the
 * program folder, and a read-only text on other ways to look at the disk. The default button
 * closes it.
 */
#include "writer/win32/FormCheck.h"

#include <shellapi.h>

#include "common/PathUtils.h"
#include "common/win32/WideText.h"
#include "writer/win32/SmallDialogs.h"
#include "writer/win32/WriterControls.h"

namespace writer::win32 {

void ShowCheckDialog(HINSTANCE Instance, HWND Owner, const std::string& ProgramFolder) {
    TSmallDialog dialog(Instance, FVN_CHECK_CLASS, L"How to check (advanced users)", 417, 343);
    dialog.Add(L"STATIC", L"Use our Diskloupe", SS_LEFT, 16, 20, 130, 17);
    dialog.Add(L"BUTTON", L"Run...", BS_PUSHBUTTON | WS_TABSTOP, 152, 16, 75, 25, IDC_cmdRunInspector);
    // Read-only, borderless, skipped by the Tab key.
    HWND text = dialog.Add(L"EDIT",
               L"or (recommended):\r\n"
               L"\r\n"
               L"Use any disk editor, disk viewer, unerase program, file recovery\r\n"
               L"tool, disk tool with sector view capabilities or a forensic tool.\r\n"
               L"These programs are widely available and they are usually used by\r\n"
               L"the police or other law enforcement personnel.\r\n"
               L"\r\n"
               L"You can find such a program on any download site on the Internet\r\n"
               L"or in your favourite computer store.\r\n"
               L"\r\n"
               L"We do not recommend a specific program. Use any program you\r\n"
               L"like and trust.",
               ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL, 16, 56, 385, 232);
    // Its lines are lines of their own, starting where the label above starts.
    ::SendMessageW(text, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    // BS_DEFPUSHBUTTON marks this as the default button, and the focus is set on it before the
    // modal loop starts.
    HWND close = dialog.Add(L"BUTTON", L"Close", BS_DEFPUSHBUTTON | WS_TABSTOP, 171, 302, 75, 25, IDOK);
    // The lambda captures the dialog and the folder by reference, which holds for as long as
    // ShowModal runs. ShellExecuteW gets neither arguments nor a working folder, and other ids
    // fall through untouched.
    dialog.OnCommand = [&](int id, int) {
        // The inspector next to the program, without arguments; the dialog stays open.
        if (id == IDC_cmdRunInspector)
            ::ShellExecuteW(dialog.Handle(), L"open",
                            common::WideFromAnsi(common::JoinPath(ProgramFolder, "fvnscan.exe")).c_str(), nullptr,
                            nullptr, SW_SHOWNORMAL);
    };
    ::SetFocus(close);
    dialog.ShowModal(Owner);
}

}  // namespace writer::win32
