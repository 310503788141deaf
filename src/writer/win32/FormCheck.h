#pragma once
// "How to check (advanced users)": starts the inspector next to the program, and says how else
// the watermark can be seen. Modal over the main window.
#include <windows.h>

#include <string>

namespace writer::win32 {

void ShowCheckDialog(HINSTANCE Instance, HWND Owner, const std::string& ProgramFolder);

}  // namespace writer::win32
