/*
 * A Win32 custom control that shows the bytes of a THexModel as offset, hex and character columns,
 * and turns mouse, wheel, keyboard and context-menu input into caret, selection, scroll and
 * clipboard actions. Proc creates the instance on WM_NCCREATE, keeps it in the window's user data
 * and deletes it with its two fonts on WM_NCDESTROY. Each setter changes model_ and then calls
 * Changed, which tells the parent of caret moves through WM_COMMAND with HVN_CARETMOVED. While
 * updates_ is above zero, Changed only sets pending_, and EndUpdate then does the one pending
 * refresh. Painting goes to an off-screen bitmap and shows a notice box when there are no bytes,
 * greyed rows under a reason box for an unreadable sector, or the hex dump with its selection,
 * mark and caret.
 */
#include "inspector/win32/HexViewWindow.h"

#include <windowsx.h>

#include <algorithm>

#include "common/win32/WideText.h"

namespace inspector::win32 {

namespace {
// The hex digits switch between these two inks with each group of BytesPerColumn bytes, so
// neighbouring groups can be told apart.
const COLORREF kOddColumn = RGB(0, 0, 255);   // blue
const COLORREF kEvenColumn = RGB(0, 0, 128);  // navy
// Where a byte is both selected and marked, Paint uses kSelection.
const COLORREF kMark = RGB(255, 230, 0);
const COLORREF kSelection = RGB(170, 200, 255);
const COLORREF kUnreadableBack = RGB(232, 232, 232);
const COLORREF kUnreadableText = RGB(140, 140, 140);
const COLORREF kContinuation = RGB(150, 150, 150);

// ETO_OPAQUE with no text paints the rectangle in the background colour; that colour stays set on
// the DC for the caller's later text.
void Fill(HDC dc, const RECT& r, COLORREF color) {
    SetBkColor(dc, color);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

// Uses whatever background mode and colour the DC already has; only the ink is set here.
void Text(HDC dc, int x, int y, const std::wstring& text, COLORREF color) {
    SetTextColor(dc, color);
    TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

// A box with a border and the text wrapped in it, centred (vertically too when `middle`).
void Boxed(HDC dc, RECT area, const std::wstring& text, COLORREF back, COLORREF ink, bool middle) {
    // DT_CALCRECT measures the wrapped text without drawing, with area's width as the wrap limit.
    // The box is then centred across area: an area 500 wide and text 200 wide give box.left =
    // area.left + 150.
    RECT measure = area;
    DrawTextW(dc, text.c_str(), -1, &measure, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
    const int width = measure.right - measure.left, height = measure.bottom - measure.top;
    RECT box{area.left + (area.right - area.left - width) / 2, middle ? area.top + (area.bottom - area.top - height) / 2 : area.top,
             0, 0};
    box.right = box.left + width;
    box.bottom = box.top + height;
    // The frame adds 12 pixels at the sides and 8 above and below the text; Rectangle fills it
    // with the brush and outlines it with the pen.
    RECT frame{box.left - 12, box.top - 8, box.right + 12, box.bottom + 8};
    HBRUSH brush = CreateSolidBrush(back);
    HPEN pen = CreatePen(PS_SOLID, 1, ink);
    HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
    Rectangle(dc, frame.left, frame.top, frame.right, frame.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
    SetTextColor(dc, ink);
    // Transparent, so the text lies on the frame's fill; it is set back to OPAQUE for the drawing
    // that follows.
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text.c_str(), -1, &box, DT_CENTER | DT_WORDBREAK);
    SetBkMode(dc, OPAQUE);
}
}  // namespace

// A class that is already registered also counts as success, so a second call still returns true.
bool THexViewWindow::Register(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_IBEAM);
    wc.lpszClassName = HexViewClass;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Null before WM_NCCREATE has stored the instance and after WM_NCDESTROY has cleared it.
THexViewWindow* THexViewWindow::Of(HWND window) {
    return reinterpret_cast<THexViewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK THexViewWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before WM_NCCREATE find no instance and go to DefWindowProcW through
    // the null check below.
    if (message == WM_NCCREATE) {
        auto* self = new THexViewWindow;
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    THexViewWindow* self = Of(window);
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    // The slot is cleared before the delete, so no later message can reach the freed object; the
    // fonts created in WM_CREATE are released here.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (self->font_) DeleteObject(self->font_);
        if (self->bold_) DeleteObject(self->bold_);
        delete self;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->Handle(message, wParam, lParam);
}

// Scrolls back to the first row; Changed(true) also tells the parent that the caret moved.
void THexViewWindow::SetBytes(const uint8_t* data, int size) {
    model_.SetBytes(data, size);
    firstRow_ = 0;
    Changed(true);
}

// The model takes the reason as UTF-8, while reason_ keeps the wide text for Paint and Dump.
void THexViewWindow::SetUnreadable(int size, const std::wstring& reason) {
    model_.SetUnreadable(size, common::Utf8FromWide(reason));
    reason_ = reason;
    firstRow_ = 0;
    Changed(true);
}

// Only the notice changes, so the parent is not told of a caret move; Paint shows the notice only
// while the model has no bytes.
void THexViewWindow::SetNotice(const std::wstring& notice) {
    notice_ = notice;
    Changed(false);
}

void THexViewWindow::SetMark(int offset, int length) {
    model_.SetMark(offset, length);
    // The whole hit in view, its start first.
    EnsureRowVisible((offset + length - 1) / THexModel::BytesPerRow);
    EnsureRowVisible(offset / THexModel::BytesPerRow);
    Changed(false);
}

void THexViewWindow::SetCaret(int offset) {
    model_.MoveCaret(offset, false);
    // The row comes from the model's caret after the move, not from offset.
    EnsureRowVisible(model_.CaretPosition() / THexModel::BytesPerRow);
    Changed(true);
}

void THexViewWindow::EndUpdate() {
    // Only the call that brings updates_ to zero refreshes, and only if a change came in
    // meanwhile; a call at zero does nothing.
    if (updates_ > 0 && --updates_ == 0 && pending_) Changed(false);
}

void THexViewWindow::Changed(bool caretMoved) {
    // The notification goes out at once even while the repaint is deferred, so the parent can
    // query HVM_GETCARET right away.
    if (caretMoved)
        SendMessageW(GetParent(window_), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window_), HVN_CARETMOVED),
                     reinterpret_cast<LPARAM>(window_));
    if (updates_ > 0) {
        pending_ = true;
        return;
    }
    pending_ = false;
    UpdateScrollBar();
    InvalidateRect(window_, nullptr, FALSE);
}

int THexViewWindow::VisibleRows() const {
    RECT r{};
    GetClientRect(window_, &r);
    // Counts the rows that fit below the top margin, at least one, and guards against a zero line
    // height before WM_CREATE has set it. A client 400 high with a margin of 4 and lines of 18
    // gives 396 / 18 = 22 rows.
    return std::max(1, static_cast<int>((r.bottom - margin_) / std::max(1, lineHeight_)));
}

void THexViewWindow::UpdateScrollBar() {
    SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    si.nMax = std::max(0, model_.RowCount() - 1);
    si.nPage = static_cast<UINT>(VisibleRows());
    // Every scroll path may set firstRow_ freely because it is clamped here: with 32 rows and 22
    // visible it stays between 0 and 10. SIF_DISABLENOSCROLL leaves the bar shown but disabled
    // when all rows fit.
    firstRow_ = std::clamp(firstRow_, 0, std::max(0, model_.RowCount() - VisibleRows()));
    si.nPos = firstRow_;
    SetScrollInfo(window_, SB_VERT, &si, TRUE);
}

void THexViewWindow::EnsureRowVisible(int row) {
    // Scrolls as little as possible: a row above the view becomes the top row, and a row below it
    // becomes the last visible row. The result is not clamped until UpdateScrollBar runs.
    if (row < firstRow_) firstRow_ = row;
    else if (row >= firstRow_ + VisibleRows()) firstRow_ = row - VisibleRows() + 1;
}

int THexViewWindow::ByteAtPoint(int x, int y) const {
    // A point above the top margin is no byte; otherwise its cell row and column go to the model,
    // which decides which byte, if any, lies there.
    if (y < margin_) return -1;
    return model_.ByteAt(firstRow_ + (y - margin_) / std::max(1, lineHeight_), (x - margin_) / std::max(1, charWidth_));
}

std::wstring THexViewWindow::Dump() const {
    // The control's window text: the notice when there are no bytes, the reason when the sector is
    // unreadable, otherwise each row's text followed by CRLF.
    if (model_.Size() == 0) return notice_;
    if (model_.Unreadable()) return reason_;
    std::string text;
    for (int row = 0; row < model_.RowCount(); ++row) text += model_.RowText(row) + "\r\n";
    return common::WideFromUtf8(text);
}

void THexViewWindow::Copy(const std::wstring& text) {
    if (text.empty() || !OpenClipboard(window_)) return;
    EmptyClipboard();
    // The size includes the terminating null. Once SetClipboardData succeeds, the clipboard owns
    // the memory, so it is freed here only when that call fails.
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
        std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
        GlobalUnlock(memory);
        if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
    }
    CloseClipboard();
}

void THexViewWindow::CopyAsHex() { Copy(common::WideFromUtf8(model_.SelectionAsHex())); }

void THexViewWindow::CopyAsText() {
    // The bytes as text in the system's code page, as the watermark was written on Windows.
    const std::string bytes = model_.SelectionAsTextBytes();
    if (bytes.empty()) return;
    std::wstring text(bytes.size(), L'\0');
    // The buffer is sized to the byte count and then cut to the length the conversion returns; a
    // failed conversion returns 0 and leaves an empty text, which Copy ignores.
    text.resize(static_cast<size_t>(
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), static_cast<int>(text.size()))));
    Copy(text);
}

void THexViewWindow::ContextMenu(int x, int y) {
    HMENU menu = CreatePopupMenu();
    const bool canCopy = model_.SelectionLength() > 0 && !model_.Unreadable();
    const UINT copyState = canCopy ? MF_ENABLED : MF_GRAYED;
    AppendMenuW(menu, MF_STRING | copyState, 1, L"Copy as hex\tCtrl+C");
    AppendMenuW(menu, MF_STRING | copyState, 2, L"Copy as text\tCtrl+Shift+C");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (model_.Size() > 0 && !model_.Unreadable() ? MF_ENABLED : MF_GRAYED), 3, L"Select all\tCtrl+A");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_FINDNEXT, L"Find next\tF3");
    AppendMenuW(menu, MF_STRING, IDM_FINDPREVIOUS, L"Find previous\tShift+F3");
    AppendMenuW(menu, MF_STRING, IDM_GOTOOFFSET, L"Go to byte offset...\tCtrl+G");
    // TPM_RETURNCMD returns the chosen ID instead of posting it, or 0 when the menu is dismissed.
    // IDs 1 to 3 are handled here, and any other ID is forwarded to the parent as a WM_COMMAND.
    const int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, window_, nullptr);
    DestroyMenu(menu);
    switch (chosen) {
    case 1: CopyAsHex(); break;
    case 2: CopyAsText(); break;
    case 3:
        model_.SelectAll();
        Changed(true);
        break;
    case 0: break;
    default: SendMessageW(GetParent(window_), WM_COMMAND, MAKEWPARAM(chosen, 0), 0); break;
    }
}

LRESULT THexViewWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        HDC dc = GetDC(window_);
        const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
        // Heights are given for 96 dpi and scaled: at 120 dpi, MulDiv(15, 120, 96) gives 19
        // pixels. The character width is measured on "0" of the fixed-pitch font, and every column
        // position is a multiple of it.
        font_ = CreateFontW(-MulDiv(15, dpi, 96), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY,
                            FIXED_PITCH | FF_MODERN, L"Courier New");
        bold_ = CreateFontW(-MulDiv(13, dpi, 96), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, L"Arial");
        HGDIOBJ old = SelectObject(dc, font_);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        SIZE zero{};
        GetTextExtentPoint32W(dc, L"0", 1, &zero);
        charWidth_ = std::max<int>(1, zero.cx);
        lineHeight_ = std::max<int>(1, tm.tmHeight);
        margin_ = MulDiv(4, dpi, 96);
        SelectObject(dc, old);
        ReleaseDC(window_, dc);
        return 0;
    }
    case WM_SIZE: UpdateScrollBar(); return 0;
    // The background is not erased, because Paint fills the whole bitmap and an erase would only
    // add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window_, &ps);
        RECT client{};
        GetClientRect(window_, &client);
        // Drawn off screen first, so that a sector change does not flicker.
        HDC memory = CreateCompatibleDC(dc);
        // At least one pixel each way, so a client of zero size still gets a bitmap.
        HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom));
        HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
        Paint(memory, client);
        BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
        SelectObject(memory, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(memory);
        EndPaint(window_, &ps);
        return 0;
    }
    case WM_SETFOCUS:
    // Focus changes how the caret and the focus rectangle are drawn, so the whole control is
    // repainted.
    case WM_KILLFOCUS: InvalidateRect(window_, nullptr, FALSE); return 0;
    // Dialog navigation then passes arrow keys and characters to the control instead of moving
    // focus with them.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_VSCROLL: {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        GetScrollInfo(window_, SB_VERT, &si);
        int row = firstRow_;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: row -= 1; break;
        case SB_LINEDOWN: row += 1; break;
        case SB_PAGEUP: row -= VisibleRows(); break;
        case SB_PAGEDOWN: row += VisibleRows(); break;
        case SB_THUMBTRACK:
        // The 32-bit nTrackPos from GetScrollInfo is used because the position in wParam holds
        // only 16 bits. Out-of-range rows, such as RowCount for SB_BOTTOM, are clamped by
        // UpdateScrollBar; other codes are ignored.
        case SB_THUMBPOSITION: row = si.nTrackPos; break;
        case SB_TOP: row = 0; break;
        case SB_BOTTOM: row = model_.RowCount(); break;
        default: return 0;
        }
        firstRow_ = row;
        UpdateScrollBar();
        InvalidateRect(window_, nullptr, FALSE);
        return 0;
    }
    case WM_MOUSEWHEEL:
        // The multiplication comes before the division, so partial notches still move: a delta of
        // 60 gives 3 * 60 / 120 = 1 row, and one full notch forward scrolls up 3 rows.
        firstRow_ -= 3 * GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        UpdateScrollBar();
        InvalidateRect(window_, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN: {
        SetFocus(window_);
        const int at = ByteAtPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        // A click outside every byte does nothing. Otherwise the shift state goes to the model,
        // and the capture keeps the drag going when the mouse leaves the control.
        if (at < 0) return 0;
        model_.Click(at, (wParam & MK_SHIFT) != 0);
        dragging_ = true;
        SetCapture(window_);
        Changed(true);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (dragging_ && (wParam & MK_LBUTTON)) {
            const int at = ByteAtPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            if (at >= 0) {
                const int before = model_.SelectionLength();
                model_.DragTo(at);
                // The parent is told when the selection length changes, and on every move while a
                // selection exists.
                if (model_.SelectionLength() != before || model_.HasSelection()) Changed(true);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        dragging_ = false;
        ReleaseCapture();
        return 0;
    case WM_CONTEXTMENU: {
        SetFocus(window_);
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // Both coordinates are -1 when the menu was asked for from the keyboard; the menu then
        // opens at the view's top-left margin.
        if (x == -1 && y == -1) {
            POINT p{margin_, margin_};
            ClientToScreen(window_, &p);
            x = p.x;
            y = p.y;
        }
        ContextMenu(x, y);
        return 0;
    }
    case WM_KEYDOWN: {
        const bool shift = GetKeyState(VK_SHIFT) < 0, control = GetKeyState(VK_CONTROL) < 0;
        // With no bytes or an unreadable sector, every key falls through to DefWindowProcW.
        if (model_.Size() == 0 || model_.Unreadable()) break;
        if (control && wParam == 'C') {
            if (shift) CopyAsText();
            else CopyAsHex();
            return 0;
        }
        if (control && wParam == 'A') {
            model_.SelectAll();
            Changed(true);
            return 0;
        }
        THexModel::TKey key;
        switch (wParam) {
        case VK_LEFT: key = THexModel::TKey::kLeft; break;
        case VK_RIGHT: key = THexModel::TKey::kRight; break;
        case VK_UP: key = THexModel::TKey::kUp; break;
        case VK_DOWN: key = THexModel::TKey::kDown; break;
        case VK_PRIOR: key = THexModel::TKey::kPageUp; break;
        case VK_NEXT: key = THexModel::TKey::kPageDown; break;
        case VK_HOME: key = THexModel::TKey::kHome; break;
        case VK_END: key = THexModel::TKey::kEnd; break;
        default: return DefWindowProcW(window_, message, wParam, lParam);
        }
        // VisibleRows lets the model move a page by one screen of rows; the view then scrolls to
        // the caret, and Changed clamps the scroll.
        model_.Key(key, shift, control, VisibleRows());
        EnsureRowVisible(model_.CaretPosition() / THexModel::BytesPerRow);
        Changed(true);
        return 0;
    }
    case HVM_GETCARET: return model_.CaretPosition();
    // The mark's offset and length are packed into the two 16-bit halves of the result, or -1 when
    // there is no mark.
    case HVM_GETMARK: return model_.MarkOffset() < 0 ? -1 : MAKELRESULT(model_.MarkOffset(), model_.MarkLength());
    case HVM_GETSELECTION: return MAKELRESULT(model_.SelectionStart(), model_.SelectionLength());
    // The length in wide characters without the terminator, as WM_GETTEXTLENGTH expects.
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(Dump().size());
    case WM_GETTEXT: {
        const std::wstring text = Dump();
        if (wParam == 0) return 0;
        // wParam is the buffer size including the null: a buffer of 10 and a text of 25 copy 9
        // characters and return 9.
        const size_t n = std::min(text.size(), static_cast<size_t>(wParam) - 1);
        auto* out = reinterpret_cast<wchar_t*>(lParam);
        std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
        out[n] = L'\0';
        return static_cast<LRESULT>(n);
    }
    default: break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void THexViewWindow::Paint(HDC dc, const RECT& client) {
    Fill(dc, client, model_.Unreadable() ? kUnreadableBack : RGB(255, 255, 255));
    if (model_.Size() == 0) {
        if (notice_.empty()) return;
        // Nothing to show: why, where the bytes would be.
        HGDIOBJ old = SelectObject(dc, bold_);
        RECT area{client.left + 24, client.top + 24, client.right - 24, client.bottom - 24};
        Boxed(dc, area, notice_, RGB(255, 248, 220), RGB(176, 0, 0), false);
        SelectObject(dc, old);
        return;
    }
    HGDIOBJ old = SelectObject(dc, font_);
    const bool focused = GetFocus() == window_;
    const int caret = model_.CaretPosition();
    const bool caretAlone = model_.SelectionLength() == 0;
    // A row that starts inside the client is drawn even when it is cut off at the bottom.
    for (int row = firstRow_; row < model_.RowCount(); ++row) {
        const int y = margin_ + (row - firstRow_) * lineHeight_;
        if (y > client.bottom) break;
        // An unreadable sector's rows are drawn as grey text only, with no cells, selection or
        // caret.
        if (model_.Unreadable()) {
            SetBkColor(dc, kUnreadableBack);
            Text(dc, margin_, y, common::WideFromUtf8(model_.RowText(row)), kUnreadableText);
            continue;
        }
        SetBkColor(dc, RGB(255, 255, 255));
        Text(dc, margin_, y, common::WideFromUtf8(model_.OffsetText(row)), RGB(0, 0, 0));
        for (int i = 0; i < THexModel::BytesPerRow; ++i) {
            const int at = row * THexModel::BytesPerRow + i;
            if (at >= model_.Size()) break;
            RECT hexCell{margin_ + model_.HexColumnX(i) * charWidth_, y, 0, y + lineHeight_};
            hexCell.right = hexCell.left + 2 * charWidth_;
            RECT charCell{margin_ + model_.CharColumnX(i) * charWidth_, y, 0, y + lineHeight_};
            charCell.right = charCell.left + charWidth_;
            const bool selected = model_.Selected(at);
            COLORREF back = RGB(255, 255, 255);
            if (selected || model_.Marked(at)) {
                // Join the bytes of one column into one band.
                back = selected ? kSelection : model_.Marked(at) ? kMark : back;
                RECT band = hexCell;
                // The band grows one character into the following gap only when the next byte is
                // also in it and the two lie in the same group, so groups stay visibly apart.
                const bool nextToo = selected ? model_.Selected(at + 1) : model_.Marked(at + 1);
                if (i % THexModel::BytesPerColumn != THexModel::BytesPerColumn - 1 && nextToo) band.right += charWidth_;
                Fill(dc, band, back);
                Fill(dc, charCell, back);
            }
            const bool oddColumn = ((i / THexModel::BytesPerColumn) % 2) == 0;  // columns counted from 1
            COLORREF ink = oddColumn ? kOddColumn : kEvenColumn;
            // The caret shows only when nothing is selected: filled navy with white digits when
            // focused, or outlined when not.
            if (at == caret && caretAlone) {
                if (focused) {
                    Fill(dc, hexCell, RGB(0, 0, 128));
                    back = RGB(0, 0, 128);
                    ink = RGB(255, 255, 255);
                } else {
                    HBRUSH frame = CreateSolidBrush(RGB(0, 0, 128));
                    FrameRect(dc, &hexCell, frame);
                    DeleteObject(frame);
                }
            }
            // Transparent, so the fills drawn above stay behind the glyphs.
            SetBkMode(dc, TRANSPARENT);
            Text(dc, hexCell.left, y, common::WideFromUtf8(model_.HexText(at)), ink);
            Text(dc, charCell.left, y, common::WideFromUtf8(model_.CellText(at)), model_.Continuation(at) ? kContinuation : RGB(0, 0, 0));
            SetBkMode(dc, OPAQUE);
        }
    }
    SelectObject(dc, old);
    if (model_.Unreadable()) {
        // The reason box is centred vertically over the greyed rows.
        HGDIOBJ previous = SelectObject(dc, bold_);
        RECT area{client.left + 24, client.top, client.right - 24, client.bottom};
        Boxed(dc, area, reason_, RGB(255, 255, 255), RGB(90, 90, 90), true);
        SelectObject(dc, previous);
    }
    if (focused) {
        // The focus rectangle sits one pixel inside the client's edge.
        RECT focus{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        DrawFocusRect(dc, &focus);
    }
}

}  // namespace inspector::win32
