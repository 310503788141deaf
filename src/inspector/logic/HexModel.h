#pragma once
// THexModel: what the inspector's hex view shows and where its caret and selection are,
// without a toolkit. 16 bytes a row in columns of 2 bytes, row offsets as "0x..." counted from
// the first byte shown, the bytes as characters beside them (UTF-8 characters at their first
// byte and a continuation mark at their other bytes, so every byte keeps its column), one
// marked range for a search hit, and a selection between an anchor and the caret as in a text
// editor. A window draws it and passes on keys and clicks.
#include <cstdint>
#include <string>
#include <vector>

namespace inspector {

class THexModel {
public:
    static constexpr int BytesPerRow = 16;
    static constexpr int BytesPerColumn = 2;
    static constexpr int Gap = 2;  // characters between the offsets, the hex and the characters
    static constexpr const char* ContinuationMark = "\u203A";  // which no single byte shows

    enum class TKey { kLeft, kRight, kUp, kDown, kPageUp, kPageDown, kHome, kEnd };

    // Replaces the content; clears the selection and the mark, caret on the first byte.
    void SetBytes(const uint8_t* data, int size);
    // size bytes that could not be read: shown as "??" with the reason.
    void SetUnreadable(int size, const std::string& reason);
    [[nodiscard]] const std::vector<uint8_t>& Bytes() const { return bytes_; }
    [[nodiscard]] int Size() const { return static_cast<int>(bytes_.size()); }
    [[nodiscard]] bool Unreadable() const { return unreadable_; }
    [[nodiscard]] const std::string& UnreadableReason() const { return reason_; }

    // Marks length bytes from offset (cut at the end of the content) and puts the caret on the
    // first, the selection gone; an offset outside the content or no length clears the mark.
    void SetMark(int offset, int length);
    void ClearMark() {
        markOffset_ = -1;
        markLength_ = 0;
    }
    [[nodiscard]] bool Marked(int offset) const { return markOffset_ >= 0 && offset >= markOffset_ && offset < markOffset_ + markLength_; }
    [[nodiscard]] int MarkOffset() const { return markOffset_; }
    [[nodiscard]] int MarkLength() const { return markLength_; }

    // The byte the caret is on (the last one when a selection runs to the end).
    [[nodiscard]] int CaretPosition() const;
    // The caret as it is (0..size) and whether a selection is anchored (it may be empty).
    [[nodiscard]] int Caret() const { return caret_; }
    [[nodiscard]] bool Anchored() const { return anchor_ >= 0; }
    [[nodiscard]] bool HasSelection() const { return anchor_ >= 0 && SelectionLength() > 0; }
    [[nodiscard]] int SelectionStart() const;
    [[nodiscard]] int SelectionLength() const;
    [[nodiscard]] bool Selected(int offset) const {
        return offset >= SelectionStart() && offset < SelectionStart() + SelectionLength();
    }
    // Moves the caret; with extend the selection runs from where it was.
    void MoveCaret(int caret, bool extend);
    void Select(int from, int to);  // both inclusive, in either order
    void SelectAll() { Select(0, Size() - 1); }
    // A key with Shift (extend) and Ctrl; rows is how many rows fit in view.
    void Key(TKey key, bool extend, bool control, int rows);
    // A click on a byte; with Shift from where the caret was to it, both in.
    void Click(int offset, bool extend);
    // A drag from the byte pressed to this one.
    void DragTo(int offset);

    // The selection as "41 42 43", and its bytes as text (bytes below 32 other than tab and line
    // breaks, and 127, become ".").
    [[nodiscard]] std::string SelectionAsHex() const;
    [[nodiscard]] std::string SelectionAsTextBytes() const;

    // Layout, in characters from the left.
    [[nodiscard]] int OffsetDigits() const;
    [[nodiscard]] int HexColumnX(int byteInRow) const;
    [[nodiscard]] int CharColumnX(int byteInRow) const;
    [[nodiscard]] int RowCount() const { return (Size() + BytesPerRow - 1) / BytesPerRow; }
    // The byte under a character column of a row, on its hex or its character; -1 when none.
    [[nodiscard]] int ByteAt(int row, int column) const;
    // "0x010", the row's offset as drawn.
    [[nodiscard]] std::string OffsetText(int row) const;
    // "4F", a byte as drawn ("??" when unreadable).
    [[nodiscard]] std::string HexText(int offset) const;
    // The text column's cell of a byte, UTF-8.
    [[nodiscard]] std::string CellText(int offset) const;
    [[nodiscard]] bool Continuation(int offset) const { return offset >= 0 && offset < Size() && utf8_[offset] < 0; }
    // Whether the byte is part of a UTF-8 sequence of two bytes or more.
    [[nodiscard]] bool InSequence(int offset) const { return offset >= 0 && offset < Size() && utf8_[offset] != 0; }
    // One row as it is drawn: "0x010  4142 4344 ...  ABCD...".
    [[nodiscard]] std::string RowText(int row) const;

private:
    void DecodeUtf8();

    std::vector<uint8_t> bytes_;
    std::vector<int8_t> utf8_;  // per byte: length of the sequence it begins (2..4), -1 inside one, 0 else
    bool unreadable_ = false;
    std::string reason_;
    int markOffset_ = -1;
    int markLength_ = 0;
    int caret_ = 0;    // 0..size; size only as the end of a selection
    int anchor_ = -1;  // the other end of the selection; -1 when nothing is selected
    int pressed_ = -1;
};

}  // namespace inspector
