/*
 * Holds one block of bytes for a hex view and answers what a drawing window asks: the text of each
 * row, which byte lies under a character column, and where the caret, selection and search mark
 * are. SetBytes or SetUnreadable replace the content and reset every position, then DecodeUtf8
 * records per byte whether it starts or continues a UTF-8 sequence, which CellText uses to draw a
 * character once at its first byte. Key, Click and DragTo turn input into caret moves through
 * MoveCaret and Select, which keep the caret as a boundary between bytes and the anchor as the
 * selection's other end.
 */
#include "inspector/logic/HexModel.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "common/Utf8.h"

namespace inspector {

namespace {
// Indexed by a nibble, 0..15, to give its upper-case hex digit.
const char kHexDigits[] = "0123456789ABCDEF";

// U+0000..U+FFFF as UTF-8.
std::string Utf8Of(char32_t c) {
    // One, two or three bytes by the code point's range; e.g. 0xE9 gives 0xC3 0xA9.
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The code point of a well-formed sequence.
char32_t Decode(const uint8_t* p, int length) {
    // The lead byte keeps 5, 4 or 3 payload bits by length and each following byte adds 6; e.g. C2
    // AD gives 0x02 << 6 | 0x2D = U+00AD, which Invisible then turns into a dot.
    char32_t c = length == 2 ? (p[0] & 0x1F) : length == 3 ? (p[0] & 0x0F) : (p[0] & 0x07);
    for (int i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3F);
    return c;
}

// Characters that draw nothing or move the text: controls, format characters, the byte order
// mark, the line and paragraph separators.
bool Invisible(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}
}  // namespace

void THexModel::SetBytes(const uint8_t* data, int size) {
    // A null pointer or a negative size gives empty content instead of a read.
    bytes_.assign(data, data + (data != nullptr ? std::max(size, 0) : 0));
    // Everything tied to the old bytes is reset, so no position from the previous content can
    // point past the new end.
    unreadable_ = false;
    reason_.clear();
    markOffset_ = -1;
    markLength_ = 0;
    caret_ = 0;
    anchor_ = -1;
    pressed_ = -1;
    // Must follow the assign: utf8_ is sized from bytes_.
    DecodeUtf8();
}

void THexModel::SetUnreadable(int size, const std::string& reason) {
    // SetBytes resets caret, mark and selection and clears the flag and reason, so those two are
    // set only after it.
    SetBytes(nullptr, 0);
    // Zeros fill the size so offsets, rows and clicks work as for readable bytes, while HexText
    // and CellText draw placeholders.
    bytes_.assign(static_cast<size_t>(std::max(size, 0)), 0);
    // Decoded again because SetBytes decoded an empty block.
    DecodeUtf8();
    unreadable_ = true;
    reason_ = reason;
}

void THexModel::DecodeUtf8() {
    // Every byte starts as 0; only bytes inside a sequence found below are overwritten.
    utf8_.assign(bytes_.size(), 0);
    const std::string_view view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    for (size_t at = 0; at < bytes_.size();) {
        const auto length = static_cast<int>(common::Utf8SequenceLength(view, at));
        // A byte that begins no sequence keeps 0 and the scan moves one byte on; "é" as C3 A9
        // gives 2 then -1.
        if (length == 0) {
            ++at;
            continue;
        }
        utf8_[at] = static_cast<int8_t>(length);
        for (int i = 1; i < length; ++i) utf8_[at + static_cast<size_t>(i)] = -1;
        at += static_cast<size_t>(length);
    }
}

void THexModel::SetMark(int offset, int length) {
    // Rejected input clears any old mark but leaves caret and selection as they are.
    if (offset < 0 || offset >= Size() || length <= 0) {
        ClearMark();
        return;
    }
    markOffset_ = offset;
    // E.g. size 512, offset 508, length 10: only 4 bytes are marked.
    markLength_ = std::min(length, Size() - offset);
    caret_ = offset;
    anchor_ = -1;
}

// caret_ may equal Size() after a selection to the end, so it is pulled back to the last byte; an
// empty block gives 0.
int THexModel::CaretPosition() const { return std::clamp(caret_, 0, std::max(0, Size() - 1)); }
int THexModel::SelectionStart() const { return anchor_ < 0 ? caret_ : std::min(anchor_, caret_); }
int THexModel::SelectionLength() const { return anchor_ < 0 ? 0 : std::abs(caret_ - anchor_); }

void THexModel::MoveCaret(int caret, bool extend) {
    if (Size() == 0) return;
    // The first extended move anchors at the caret's old place; later extended moves keep that
    // anchor.
    if (extend && anchor_ < 0) anchor_ = caret_;
    if (!extend) anchor_ = -1;
    // A selection may end after the last byte; the caret alone stays on a byte.
    caret_ = std::clamp(caret, 0, extend ? Size() : Size() - 1);
}

void THexModel::Select(int from, int to) {
    if (Size() == 0) return;
    from = std::clamp(from, 0, Size() - 1);
    to = std::clamp(to, 0, Size() - 1);
    // Both bytes are in: the caret goes past the last one in the direction of the selection.
    anchor_ = from <= to ? from : from + 1;
    caret_ = from <= to ? to + 1 : to;
}

void THexModel::Key(TKey key, bool extend, bool control, int rows) {
    if (Size() == 0) return;
    // Moving without Shift starts from the byte the caret is on.
    int caret = extend ? caret_ : CaretPosition();
    switch (key) {
    case TKey::kLeft: caret -= 1; break;
    case TKey::kRight: caret += 1; break;
    case TKey::kUp: caret -= BytesPerRow; break;
    case TKey::kDown: caret += BytesPerRow; break;
    // A rows value below 1 still moves one row.
    case TKey::kPageUp: caret -= BytesPerRow * std::max(1, rows); break;
    case TKey::kPageDown: caret += BytesPerRow * std::max(1, rows); break;
    // Home goes to the row's first byte, caret 37 giving 32, and End to its last, 47, which
    // MoveCaret clamps on a short last row; Ctrl takes them to the block's ends.
    case TKey::kHome: caret = control ? 0 : caret - caret % BytesPerRow; break;
    case TKey::kEnd: caret = control ? Size() - 1 : caret - caret % BytesPerRow + BytesPerRow - 1; break;
    }
    MoveCaret(caret, extend);
}

void THexModel::Click(int offset, bool extend) {
    if (offset < 0 || offset >= Size()) return;
    if (extend) {
        // Turns the anchor back into the first selected byte: a backward selection stores its
        // anchor one past it, so anchor 6 with caret 2 gives byte 5.
        const int from = anchor_ >= 0 ? (anchor_ <= caret_ ? anchor_ : anchor_ - 1) : caret_;
        // The Shift-click's origin becomes the press point, so a drag after it keeps that origin.
        pressed_ = from;
        Select(from, offset);
        return;
    }
    pressed_ = offset;
    MoveCaret(offset, false);
}

void THexModel::DragTo(int offset) {
    if (offset < 0 || pressed_ < 0) return;
    // Dragged from one byte to another: both and those between are selected.
    if (offset != pressed_ || anchor_ >= 0) Select(pressed_, offset);
}

std::string THexModel::SelectionAsHex() const {
    if (unreadable_) return {};
    std::string text;
    // A selection of 0x41 0x42 gives "41 42"; an empty one gives "".
    for (int i = SelectionStart(); i < SelectionStart() + SelectionLength(); ++i) {
        if (!text.empty()) text += ' ';
        text += kHexDigits[bytes_[static_cast<size_t>(i)] >> 4];
        text += kHexDigits[bytes_[static_cast<size_t>(i)] & 0xF];
    }
    return text;
}

std::string THexModel::SelectionAsTextBytes() const {
    if (unreadable_) return {};
    std::string text(bytes_.begin() + SelectionStart(), bytes_.begin() + SelectionStart() + SelectionLength());
    for (char& c : text) {
        const auto b = static_cast<uint8_t>(c);
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) c = '.';
    }
    return text;
}

int THexModel::OffsetDigits() const {
    // As many hex digits as the largest row offset needs, at least 3 (a 512-byte sector).
    int last = std::max(0, Size() - 1);
    int digits = 1;
    while (last >= 16) {
        last /= 16;
        ++digits;
    }
    return std::max(3, digits);
}

int THexModel::HexColumnX(int byteInRow) const {
    const int column = byteInRow / BytesPerColumn;
    // Counted after "0x", the offset digits and the gap; each column of 2 bytes takes 4 digits
    // plus a space. With 3 offset digits byte 0 is at 7 and byte 3 at 14.
    return 2 + OffsetDigits() + Gap + column * (BytesPerColumn * 2 + 1) + (byteInRow % BytesPerColumn) * 2;
}

int THexModel::CharColumnX(int byteInRow) const {
    // 8 columns of 5 characters less the trailing space: 39.
    const int hexWidth = (BytesPerRow / BytesPerColumn) * (BytesPerColumn * 2 + 1) - 1;
    return 2 + OffsetDigits() + Gap + hexWidth + Gap + byteInRow;
}

int THexModel::ByteAt(int row, int column) const {
    if (row < 0) return -1;
    for (int i = 0; i < BytesPerRow; ++i) {
        // The second byte of each column also owns the space after it, so a click between columns
        // still hits a byte.
        const bool onHex = column >= HexColumnX(i) && column < HexColumnX(i) + 2 + (i % BytesPerColumn == 1 ? 1 : 0);
        const int at = row * BytesPerRow + i;
        if ((onHex || column == CharColumnX(i)) && at < Size()) return at;
    }
    return -1;
}

std::string THexModel::OffsetText(int row) const {
    std::string digits;
    // Row 1 gives 16, "10"; row 0 leaves the digits empty and the padding below makes "000".
    for (unsigned value = static_cast<unsigned>(row * BytesPerRow); value != 0; value >>= 4) digits.insert(digits.begin(), kHexDigits[value & 0xF]);
    if (static_cast<int>(digits.size()) < OffsetDigits()) digits.insert(0, static_cast<size_t>(OffsetDigits()) - digits.size(), '0');
    return "0x" + digits;
}

std::string THexModel::HexText(int offset) const {
    // Positions past the content, as on a short last row, keep the row's width with blanks.
    if (offset < 0 || offset >= Size()) return "  ";
    if (unreadable_) return "??";
    const uint8_t b = bytes_[static_cast<size_t>(offset)];
    return {kHexDigits[b >> 4], kHexDigits[b & 0xF]};
}

std::string THexModel::CellText(int offset) const {
    if (offset < 0 || offset >= Size()) return {};
    if (unreadable_) return " ";
    const int8_t role = utf8_[static_cast<size_t>(offset)];
    if (role < 0) return ContinuationMark;
    const uint8_t* p = bytes_.data() + offset;
    if (role > 1) {
        // Marks that draw nothing keep a visible place.
        const char32_t c = Decode(p, role);
        if (Invisible(c)) return ".";
        return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(role));
    }
    // Bytes as they are: the upper half as its Latin-1 character.
    if ((*p >= 0x20 && *p < 0x7F) || *p >= 0xA0) return Utf8Of(*p);
    return ".";
}

std::string THexModel::RowText(int row) const {
    const int begin = row * BytesPerRow;
    if (row < 0 || begin >= Size()) return {};
    std::string line = OffsetText(row) + std::string(Gap, ' ');
    std::string chars;
    for (int i = 0; i < BytesPerRow; ++i) {
        // A space between column pairs, matching HexColumnX.
        if (i > 0 && i % BytesPerColumn == 0) line += ' ';
        line += HexText(begin + i);
        chars += CellText(begin + i);
    }
    return line + std::string(Gap, ' ') + chars;
}

}  // namespace inspector
