#pragma once
// Modal windows of our own, as the class library shows its dialogs: the owner is disabled, the
// window runs its own message loop with dialog keys (Tab, Enter, Esc, access keys) until it is
// destroyed, and the owner comes back active.
#include <windows.h>

namespace common {

// Runs Window modally over Owner until Window is destroyed.
void RunModal(HWND Owner, HWND Window);

// Places Form centred over the part of Reference that lies on the primary screen.
void CenterWindowOver(HWND Reference, HWND Form);

// Pixels at the system's DPI for a length given at 96 DPI.
[[nodiscard]] int ScalePixels(int Pixels);

// An Arial-like font of the given pixel height at 96 DPI.
[[nodiscard]] HFONT MakeFont(const wchar_t* Face, int Pixels, bool Bold = false, bool Underline = false);

}  // namespace common
