/*
 * Builds and runs a small modal dialog window that subclasses fill with controls. The constructor
 * registers the window class once per class name and creates the window hidden, with this object
 * attached. Add places controls in it, scaled from 96-DPI pixels. ShowModal positions the window
 * and runs it until Close destroys it. Proc routes the window's messages back to the object: link
 * colours and cursors from Links, backgrounds from LabelsOnWhite, and commands and notifications
 * to OnCommand and OnNotify.
 */
#include "writer/win32/SmallDialogs.h"

#include <algorithm>

#include "common/win32/ModalWindow.h"

namespace writer::win32 {

namespace {
int S(int pixels) { return common::ScalePixels(pixels); }
}  // namespace

TSmallDialog::TSmallDialog(HINSTANCE Instance, const wchar_t* ClassName, const std::wstring& Caption, int ClientWidth,
                           int ClientHeight)
    : FInstance(Instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    // Later dialogs with the same class name reuse the registration.
    if (!::GetClassInfoExW(Instance, ClassName, &windowClass)) {
        windowClass = WNDCLASSEXW{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = Proc;
        windowClass.hInstance = Instance;
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = ClassName;
        ::RegisterClassExW(&windowClass);
    }
    // A fixed-size dialog window with a close box only.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    // AdjustWindowRectEx grows the client rectangle by the caption and the frame, so the client
    // area comes out at exactly the scaled size asked for.
    RECT frame{0, 0, S(ClientWidth), S(ClientHeight)};
    ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    Font = common::MakeFont(L"Arial", 13);
    // Without WS_VISIBLE the window stays hidden at 0,0 until ShowModal places it. Passing this
    // lets Proc tie the window to the object at WM_NCCREATE.
    FWindow = ::CreateWindowExW(exStyle, ClassName, Caption.c_str(), style, 0, 0, frame.right - frame.left,
                                frame.bottom - frame.top, nullptr, nullptr, Instance, this);
}

TSmallDialog::~TSmallDialog() {
    // The window may already be gone after Close, hence the IsWindow check.
    if (::IsWindow(FWindow)) ::DestroyWindow(FWindow);
    ::DeleteObject(Font);
}

HWND TSmallDialog::Add(const wchar_t* Class, const std::wstring& Text, DWORD Style, int X, int Y, int Width, int Height,
                       int Id, HFONT ControlFont, DWORD ExStyle) {
    HWND control = ::CreateWindowExW(ExStyle, Class, Text.c_str(), WS_CHILD | WS_VISIBLE | Style, S(X), S(Y), S(Width),
                                     S(Height), FWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), FInstance,
                                     nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(ControlFont != nullptr ? ControlFont : Font), FALSE);
    return control;
}

void TSmallDialog::ShowModal(HWND Owner) {
    ::SetWindowLongPtrW(FWindow, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(Owner));
    common::CenterWindowOver(Owner, FWindow);
    common::RunModal(Owner, FWindow);
}

void TSmallDialog::Close() { ::DestroyWindow(FWindow); }

LRESULT CALLBACK TSmallDialog::Proc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    if (Message == WM_NCCREATE)
        ::SetWindowLongPtrW(Window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(L)->lpCreateParams));
    auto* self = reinterpret_cast<TSmallDialog*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
    // Messages that arrive before WM_NCCREATE find no object and get the default handling.
    if (self == nullptr) return ::DefWindowProcW(Window, Message, W, L);
    switch (Message) {
        case WM_CTLCOLORSTATIC: {
            auto dc = reinterpret_cast<HDC>(W);
            // L is the control being drawn. Read-only and disabled edits ask for colours through
            // this message too.
            const bool link = std::find(self->Links.begin(), self->Links.end(), reinterpret_cast<HWND>(L)) !=
                              self->Links.end();
            ::SetTextColor(dc, link ? RGB(0, 0, 255) : ::GetSysColor(COLOR_BTNTEXT));
            // Labels on a tab lie on its white page; read-only text boxes keep the button face.
            wchar_t kind[16] = {};
            ::GetClassNameW(reinterpret_cast<HWND>(L), kind, 16);
            const bool textBox = ::lstrcmpiW(kind, L"Edit") == 0;
            const int face = self->LabelsOnWhite && !textBox ? COLOR_WINDOW : COLOR_BTNFACE;
            ::SetBkColor(dc, ::GetSysColor(face));
            // System colour brushes belong to the system and must not be deleted, so nothing is
            // created for each paint.
            return reinterpret_cast<LRESULT>(::GetSysColorBrush(face));
        }
        case WM_SETCURSOR:
            // W is the window under the cursor. Over a link the hand is set, and returning TRUE
            // stops the default arrow from replacing it.
            if (std::find(self->Links.begin(), self->Links.end(), reinterpret_cast<HWND>(W)) != self->Links.end()) {
                ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
                return TRUE;
            }
            break;
        case WM_COMMAND:
            // Enter, Esc and the close box all close the dialog.
            if (LOWORD(W) == IDOK || LOWORD(W) == IDCANCEL) {
                self->Close();
                return 0;
            }
            // Any other command goes to OnCommand as its control id and notification code; it is
            // swallowed when there is no handler.
            if (self->OnCommand) self->OnCommand(LOWORD(W), HIWORD(W));
            return 0;
        case WM_NOTIFY:
            if (self->OnNotify) self->OnNotify(*reinterpret_cast<const NMHDR*>(L));
            return 0;
        case WM_CLOSE:
            self->Close();
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(Window, Message, W, L);
}

}  // namespace writer::win32
