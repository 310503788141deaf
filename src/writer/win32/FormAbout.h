#pragma once
// The About box: the title, the version, the notices, the maker's address, and the licence
// ("license.txt" next to the program) on its own tab. Modal over the main window.
#include <windows.h>

#include <string>

namespace writer::win32 {

void ShowAboutBox(HINSTANCE Instance, HWND Owner, const std::string& ProgramFolder);

}  // namespace writer::win32
