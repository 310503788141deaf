#pragma once
// The inspector's hex view as a Win32 control of our own, painted with GDI: it draws a
// THexModel (one sector, offsets, hex and text columns, the mark of a hit, the selection and the
// caret) and passes keys and clicks to it. Ctrl+C copies the selection as hex, Ctrl+Shift+C as
// text, Ctrl+A selects all. The parent hears of caret moves through WM_COMMAND (HVN_CARETMOVED).
//
// Other programs (the tests) can ask it through messages: HVM_GETCARET, HVM_GETMARK,
// HVM_GETSELECTION, and WM_GETTEXT, which gives the rows as drawn (or the notice shown).
#include <windows.h>

#include <string>

#include "inspector/logic/HexModel.h"

namespace inspector::win32 {

inline constexpr wchar_t HexViewClass[] = L"FerrovaneHexView";
inline constexpr UINT HVM_GETCARET = WM_APP + 1;      // the caret's byte
inline constexpr UINT HVM_GETMARK = WM_APP + 2;       // MAKELRESULT(offset, length); -1 without a mark
inline constexpr UINT HVM_GETSELECTION = WM_APP + 3;  // MAKELRESULT(start, length)
inline constexpr WORD HVN_CARETMOVED = 0x0400;

// Commands of the view's context menu that the parent carries out (sent as WM_COMMAND).
inline constexpr WORD IDM_FINDNEXT = 0x7101;
inline constexpr WORD IDM_FINDPREVIOUS = 0x7102;
inline constexpr WORD IDM_GOTOOFFSET = 0x7103;

class THexViewWindow {
public:
    static bool Register(HINSTANCE instance);
    // The control's object, from its window.
    static THexViewWindow* Of(HWND window);

    void SetBytes(const uint8_t* data, int size);
    void SetUnreadable(int size, const std::wstring& reason);
    void SetNotice(const std::wstring& notice);
    void SetMark(int offset, int length);
    void SetCaret(int offset);
    void BeginUpdate() { ++updates_; }
    void EndUpdate();
    void CopyAsHex();
    void CopyAsText();
    [[nodiscard]] const THexModel& Model() const { return model_; }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void Paint(HDC dc, const RECT& client);
    void Changed(bool caretMoved);
    void UpdateScrollBar();
    void EnsureRowVisible(int row);
    [[nodiscard]] int VisibleRows() const;
    [[nodiscard]] int ByteAtPoint(int x, int y) const;
    [[nodiscard]] std::wstring Dump() const;
    void Copy(const std::wstring& text);
    void ContextMenu(int x, int y);

    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    HFONT bold_ = nullptr;
    int charWidth_ = 9;
    int lineHeight_ = 17;
    int margin_ = 4;
    int firstRow_ = 0;
    int updates_ = 0;
    bool pending_ = false;
    bool dragging_ = false;
    THexModel model_;
    std::wstring notice_;
    std::wstring reason_;
};

}  // namespace inspector::win32
