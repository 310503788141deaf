/*
 * Asks for one line of text in a modal window built on each call: a label, an edit filled with the
 * initial text, OK and Cancel. PromptProc reaches AskText's local TPrompt through the window's
 * user data. OK copies the edit's text into Answer before the window is destroyed; Cancel destroys
 * the window without it. common::RunModal returns once the window is gone, and AskText then hands
 * back Answer, which is empty unless OK was pressed.
 */
#include "inspector/win32/TextPrompt.h"

#include "common/win32/ModalWindow.h"

namespace inspector::win32 {

namespace {
constexpr const wchar_t* kClass = TextPromptClass;
constexpr int kEdit = idPromptText;

struct TPrompt {
    // Stays empty unless OK is pressed.
    std::optional<std::wstring> Answer;
    HWND Edit = nullptr;
};

LRESULT CALLBACK PromptProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until AskText stores the prompt after creation, so commands that arrive before then
    // fall through to default handling.
    auto* prompt = reinterpret_cast<TPrompt*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_COMMAND:
        if (prompt != nullptr && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
            if (LOWORD(wParam) == IDOK) {
                std::wstring text(static_cast<size_t>(GetWindowTextLengthW(prompt->Edit)) + 1, L'\0');
                text.resize(static_cast<size_t>(GetWindowTextW(prompt->Edit, text.data(), static_cast<int>(text.size()))));
                prompt->Answer = text;
            }
            // Destroying the window is what ends common::RunModal's wait in AskText.
            DestroyWindow(window);
            return 0;
        }
        break;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
}  // namespace

std::optional<std::wstring> AskText(HWND owner, const std::wstring& caption, const std::wstring& label,
                                    const std::wstring& initial) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PromptProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kClass;
    RegisterClassExW(&wc);

    auto s = [](int v) { return common::ScalePixels(v); };
    HFONT font = common::MakeFont(L"Arial", 13);

    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    const DWORD exStyle = WS_EX_DLGMODALFRAME;
    RECT outer{0, 0, s(380), s(112)};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    HWND window = CreateWindowExW(exStyle, kClass, caption.c_str(), style, 0, 0, outer.right - outer.left,
                                  outer.bottom - outer.top, owner, nullptr, instance, nullptr);
    TPrompt prompt;
    // The TPrompt lives on AskText's stack; it outlives the window because AskText returns only
    // after the window is destroyed.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&prompt));
    auto child = [&](const wchar_t* cls, const std::wstring& text, DWORD extra, int x, int y, int w, int h, int id, DWORD ex = 0) {
        HWND c = CreateWindowExW(ex, cls, text.c_str(), WS_CHILD | WS_VISIBLE | extra, s(x), s(y), s(w), s(h), window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return c;
    };
    child(L"STATIC", label, 0, 12, 12, 356, 18, -1);
    prompt.Edit = child(L"EDIT", initial, WS_TABSTOP | ES_AUTOHSCROLL, 12, 34, 356, 24, kEdit, WS_EX_CLIENTEDGE);
    child(L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 206, 74, 75, 25, IDOK);
    child(L"BUTTON", L"Cancel", WS_TABSTOP, 293, 74, 75, 25, IDCANCEL);
    // All of the initial text is selected, so typing replaces it.
    SendMessageW(prompt.Edit, EM_SETSEL, 0, -1);

    common::CenterWindowOver(owner, window);
    ShowWindow(window, SW_SHOW);
    SetFocus(prompt.Edit);
    // Until OK, Cancel, Esc or the close box destroys it.
    common::RunModal(owner, window);
    // The font is deleted only after the window and its controls are gone.
    DeleteObject(font);
    return prompt.Answer;
}

}  // namespace inspector::win32
