/*
 * Turns both windows' outer screen rectangles and the primary screen size into the left, top,
 * width, height form CenterFormOver takes, then moves form to the returned corner without
 * resizing, reordering or activating it.
 */
#include "common/win32/CenterWindowOver.h"

#include "common/CenterFormOver.h"

namespace common {

void CenterWindowOver(HWND reference, HWND form) {
    if (reference == nullptr || form == nullptr) return;
    RECT r{}, f{};
    GetWindowRect(reference, &r);
    GetWindowRect(form, &f);
    const WindowPos pos = CenterFormOver({r.left, r.top, r.right - r.left, r.bottom - r.top},
                                         {f.left, f.top, f.right - f.left, f.bottom - f.top},
                                         {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    SetWindowPos(form, nullptr, pos.Left, pos.Top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace common
