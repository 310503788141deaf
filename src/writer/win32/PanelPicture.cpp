/*
 * Draws the progress gauge and decodes the left panel's picture. GaugeProc keeps each gauge's
 * position in its window user data and its font in a window property, so every gauge window
 * carries its own state: PBM_SETPOS stores the position and invalidates, and WM_PAINT reads it
 * back. RegisterGaugeClass must run before any gauge window is created. LoadPanelPicture has OLE
 * decode the embedded JPEG and returns a bitmap that the caller owns.
 */
#include "writer/win32/PanelPicture.h"

#include <commctrl.h>
#include <ocidl.h>
#include <olectl.h>

#include <algorithm>
#include <string>

#include "writer/win32/WriterControls.h"
#include "writer/win32/WriterResources.h"

namespace writer::win32 {

namespace {

LRESULT CALLBACK GaugeProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    switch (Message) {
        case PBM_SETPOS: {
            // Out-of-range positions are pinned, so 150 shows as 100% and -5 as 0%, and the bar
            // can never be wider than the frame. The user data starts at zero, so a new gauge
            // reads 0.
            const int value = std::clamp(static_cast<int>(W), 0, 100);
            const auto previous = static_cast<int>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
            // Redrawn only when the shown value changes.
            if (value != previous) {
                ::SetWindowLongPtrW(Window, GWLP_USERDATA, value);
                ::InvalidateRect(Window, nullptr, FALSE);
            }
            // As with the common progress bar, the old position is returned.
            return previous;
        }
        case PBM_GETPOS:
            return ::GetWindowLongPtrW(Window, GWLP_USERDATA);
        case WM_SETFONT:
            ::SetPropW(Window, L"Font", reinterpret_cast<HANDLE>(W));
            return 0;
        case WM_ERASEBKGND:
            // Erasing is skipped because WM_PAINT covers every pixel of the client area, which
            // keeps each step from flickering.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = ::BeginPaint(Window, &paint);
            RECT all{};
            ::GetClientRect(Window, &all);
            const auto value = static_cast<int>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
            // A grey frame, the navy bar, white beyond it, the percentage across both in
            // white on navy and black on white.
            HBRUSH frame = ::CreateSolidBrush(RGB(0x80, 0x80, 0x80));
            ::FrameRect(dc, &all, frame);
            ::DeleteObject(frame);
            RECT inner = all;
            ::InflateRect(&inner, -1, -1);
            RECT bar = inner;
            // The bar's width is the inner width times the percentage. A 202-pixel client is 200
            // pixels inside the frame, so at 37 the bar covers 74 pixels and the rest starts
            // there.
            bar.right = inner.left + (inner.right - inner.left) * value / 100;
            RECT rest = inner;
            rest.left = bar.right;
            HBRUSH navy = ::CreateSolidBrush(RGB(0, 0, 128));
            ::FillRect(dc, &bar, navy);
            ::DeleteObject(navy);
            ::FillRect(dc, &rest, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
            const std::wstring text = std::to_wstring(value) + L"%";
            HGDIOBJ old = ::SelectObject(dc, ::GetPropW(Window, L"Font"));
            ::SetBkMode(dc, TRANSPARENT);
            // The text is drawn twice, each time clipped to one part, so a digit crossed by the
            // bar's edge is white on its left and black on its right. SaveDC and RestoreDC undo
            // the clip and the colour between the passes.
            for (const auto& [part, color] : {std::pair{bar, RGB(255, 255, 255)}, std::pair{rest, RGB(0, 0, 0)}}) {
                ::SaveDC(dc);
                ::IntersectClipRect(dc, part.left, part.top, part.right, part.bottom);
                ::SetTextColor(dc, color);
                RECT box = inner;
                ::DrawTextW(dc, text.c_str(), -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                ::RestoreDC(dc, -1);
            }
            ::SelectObject(dc, old);
            ::EndPaint(Window, &paint);
            return 0;
        }
        case WM_DESTROY:
            ::RemovePropW(Window, L"Font");
            break;
        default:
            break;
    }
    return ::DefWindowProcW(Window, Message, W, L);
}

}  // namespace

void RegisterGaugeClass(HINSTANCE Instance) {
    WNDCLASSEXW gauge{};
    gauge.cbSize = sizeof(gauge);
    // A class that is already registered is left alone, so repeated calls do nothing.
    if (::GetClassInfoExW(Instance, FVN_GAUGE_CLASS, &gauge)) return;
    gauge.cbSize = sizeof(gauge);
    gauge.lpfnWndProc = GaugeProc;
    gauge.hInstance = Instance;
    gauge.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    gauge.lpszClassName = FVN_GAUGE_CLASS;
    ::RegisterClassExW(&gauge);
}

HBITMAP LoadPanelPicture(HINSTANCE Instance) {
    HRSRC resource = ::FindResourceW(Instance, MAKEINTRESOURCEW(IDR_PANEL_PICTURE), MAKEINTRESOURCEW(10));  // RT_RCDATA
    if (resource == nullptr) return nullptr;
    const DWORD size = ::SizeofResource(Instance, resource);
    const void* bytes = ::LockResource(::LoadResource(Instance, resource));
    if (bytes == nullptr || size == 0) return nullptr;
    // The system decodes the JPEG (OleLoadPicture); a copy of its bitmap outlives the picture.
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size);
    if (memory == nullptr) return nullptr;
    // The bytes are copied into movable global memory because CreateStreamOnHGlobal works only on
    // an HGLOBAL.
    std::copy_n(static_cast<const char*>(bytes), size, static_cast<char*>(::GlobalLock(memory)));
    ::GlobalUnlock(memory);
    IStream* stream = nullptr;
    // With TRUE the stream frees the memory when it is released, so the memory is freed here only
    // when no stream was made.
    if (FAILED(::CreateStreamOnHGlobal(memory, TRUE, &stream))) {
        ::GlobalFree(memory);
        return nullptr;
    }
    IPicture* picture = nullptr;
    HBITMAP copy = nullptr;
    if (SUCCEEDED(::OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                   reinterpret_cast<void**>(&picture)))) {
        OLE_HANDLE handle = 0;
        if (SUCCEEDED(picture->get_Handle(&handle)))
            copy = static_cast<HBITMAP>(::CopyImage(reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(handle)),
                                                    IMAGE_BITMAP, 0, 0, 0));
        picture->Release();
    }
    stream->Release();
    return copy;
}

}  // namespace writer::win32
