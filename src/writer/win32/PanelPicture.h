#pragma once
// The window's pieces that the common controls do not have: the gauge (a navy bar on white with
// the percentage in its middle) and the decorative picture of the left panel.
#include <windows.h>

namespace writer::win32 {

// Registers FVN_GAUGE_CLASS (WriterControls.h) once.
void RegisterGaugeClass(HINSTANCE Instance);

// The panel's picture, a JPEG among the program's resources; null when it cannot be decoded.
[[nodiscard]] HBITMAP LoadPanelPicture(HINSTANCE Instance);

}  // namespace writer::win32
