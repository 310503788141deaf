#pragma once
// CenterFormOver for Win32 windows: places `form` centred over the part of `reference` that
// lies on the primary screen and keeps it on the screen (outer rectangles).
#include <windows.h>

namespace common {

void CenterWindowOver(HWND reference, HWND form);

}  // namespace common
