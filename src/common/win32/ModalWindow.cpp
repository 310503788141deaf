/*
 * Runs a window modally over a disabled owner, pumping messages with dialog-key handling until the
 * window is gone or WM_QUIT arrives, then re-enables and activates the owner; also centres
 * windows, scales 96-DPI lengths and makes fonts at scaled sizes.
 */
#include "common/win32/ModalWindow.h"

#include "common/CenterFormOver.h"

namespace common {

void RunModal(HWND Owner, HWND Window) {
    if (Owner != nullptr) ::EnableWindow(Owner, FALSE);
    ::ShowWindow(Window, SW_SHOW);
    MSG message;
    while (::IsWindow(Window) && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (::IsDialogMessageW(Window, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // A WM_QUIT taken from the queue here is posted again with its exit code, so the outer message
    // loop ends too.
    if (message.message == WM_QUIT) ::PostQuitMessage(static_cast<int>(message.wParam));
    if (Owner != nullptr) {
        ::EnableWindow(Owner, TRUE);
        ::SetActiveWindow(Owner);
    }
}

void CenterWindowOver(HWND Reference, HWND Form) {
    if (Reference == nullptr || Form == nullptr) return;
    RECT reference{};
    RECT form{};
    ::GetWindowRect(Reference, &reference);
    ::GetWindowRect(Form, &form);
    const WindowPos place = CenterFormOver(
        {reference.left, reference.top, reference.right - reference.left, reference.bottom - reference.top},
        {form.left, form.top, form.right - form.left, form.bottom - form.top},
        {::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)});
    ::SetWindowPos(Form, nullptr, place.Left, place.Top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int ScalePixels(int Pixels) {
    // The DPI is read once, on the first call, and kept; a non-positive value falls back to 96. At
    // 144 DPI, 10 pixels become MulDiv(10, 144, 96) = 15.
    static const int dpi = [] {
        HDC screen = ::GetDC(nullptr);
        const int value = ::GetDeviceCaps(screen, LOGPIXELSY);
        ::ReleaseDC(nullptr, screen);
        return value > 0 ? value : 96;
    }();
    return ::MulDiv(Pixels, dpi, 96);
}

HFONT MakeFont(const wchar_t* Face, int Pixels, bool Bold, bool Underline) {
    // A negative height asks for the character height rather than the cell height.
    return ::CreateFontW(-ScalePixels(Pixels), 0, 0, 0, Bold ? FW_BOLD : FW_NORMAL, FALSE, Underline ? TRUE : FALSE,
                         FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                         DEFAULT_PITCH | FF_SWISS, Face);
}

}  // namespace common
