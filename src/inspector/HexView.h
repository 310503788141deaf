#pragma once
// THexView: the inspector's read-only hex viewer, drawing a THexModel (which decides the rows,
// the caret, the selection and the mark; the Win32 view draws the same). 16 bytes a row in columns of 2 bytes, row
// offsets as "0x..." counted from the first byte shown, the bytes as characters beside them,
// odd columns blue and even ones navy, and one marked byte range for search hits. Bytes are
// selected with the mouse or Shift and the arrow keys and copied as hex or as text; a sector
// that could not be read is shown greyed with the reason instead of as bytes. The text column
// shows UTF-8 characters where the bytes form them: the character at its first byte and a
// continuation mark at its other bytes, so every byte keeps its column.
#include <QAbstractScrollArea>
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "inspector/logic/HexModel.h"

namespace inspector {

class THexView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int BytesPerRow = THexModel::BytesPerRow;
    static constexpr int BytesPerColumn = THexModel::BytesPerColumn;

    explicit THexView(QWidget* parent = nullptr);

    // Replaces the whole content by a copy of size bytes; clears the selection and the mark and
    // puts the caret on the first row.
    void SetBytes(const uint8_t* data, int size);
    [[nodiscard]] const QByteArray& Bytes() const { return bytes_; }

    // Repainting waits while the counter is above 0; the last EndUpdate repaints once.
    void BeginUpdate();
    void EndUpdate();
    [[nodiscard]] int UpdateCount() const { return updateCount_; }
    // Repaints asked of the window system so far (each sector shown costs one).
    [[nodiscard]] int RepaintRequests() const { return repaintRequests_; }

    // Shows size bytes that could not be read: greyed, with the reason, no values.
    void SetUnreadable(int size, const QString& reason);
    [[nodiscard]] bool Unreadable() const { return model_.Unreadable(); }
    [[nodiscard]] const QString& UnreadableReason() const { return reason_; }

    // With no bytes to show: a notice in their place (why there are none); empty for none.
    void SetNotice(const QString& text);
    [[nodiscard]] const QString& Notice() const { return notice_; }

    // Marks length bytes from offset (cut at the end of the content) and scrolls them into view.
    void SetMark(int offset, int length);
    void ClearMark();
    [[nodiscard]] int MarkOffset() const { return model_.MarkOffset(); }
    [[nodiscard]] int MarkLength() const { return model_.MarkLength(); }
    // The byte the caret is on (the last one when a selection runs to the end).
    [[nodiscard]] int CaretPosition() const;
    // Puts the caret on a byte and scrolls it into view; the selection goes.
    void SetCaret(int offset);
    // The first visible row and how many rows fit wholly.
    [[nodiscard]] int FirstVisibleRow() const;
    [[nodiscard]] int VisibleRows() const;

    // The selected bytes run from SelectionStart for SelectionLength bytes (0: none). The
    // selection lies between the anchor and the caret, as in a text editor: Shift+Right selects
    // the byte it passes.
    [[nodiscard]] int SelectionStart() const { return model_.SelectionStart(); }
    [[nodiscard]] int SelectionLength() const { return model_.SelectionLength(); }
    void Select(int from, int to);  // from and to inclusive, in either order
    void SelectAll();
    // The selection as "41 42 43", and as the text those bytes stand for in the local 8-bit
    // encoding (bytes below 32 other than tab and line breaks become ".").
    [[nodiscard]] QString SelectionAsHex() const;
    [[nodiscard]] QString SelectionAsText() const;
    void CopyAsHex();
    void CopyAsText();

    // One row as it is drawn: "0x010  4142 4344 ...  ABCD...".
    [[nodiscard]] QString RowText(int row) const;
    [[nodiscard]] int RowCount() const { return model_.RowCount(); }
    // The character shown for a byte alone: itself where the font can draw it, "." otherwise.
    [[nodiscard]] QChar DisplayChar(uint8_t byte) const;
    // What the text column shows for the byte at offset: a UTF-8 character at its first byte,
    // ContinuationMark at its other bytes, else DisplayChar.
    [[nodiscard]] QString CellText(int offset) const;
    static constexpr char16_t ContinuationMark = u'\u203A';  // THexModel::ContinuationMark

    [[nodiscard]] QSize sizeHint() const override;

signals:
    // The caret or the selection moved.
    void CaretMoved();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Repaint();
    void UpdateScrollBar();
    void EnsureRowVisible(int row);
    [[nodiscard]] int LineHeight() const;
    [[nodiscard]] int CharWidth() const;
    // The byte under a point of the viewport; -1 when none.
    [[nodiscard]] int ByteAt(QPoint point) const;
    // After the model's caret or selection moved: the caret's row in view, repainted, told.
    void CaretChanged();
    // Scrolls so that the rows of bytes first..last are in view (first wins when not all fit).
    void EnsureVisible(int first, int last);

    THexModel model_;
    QByteArray bytes_;  // the model's bytes, as the window reads them
    int updateCount_ = 0;
    bool repaintPending_ = false;
    int repaintRequests_ = 0;
    QString notice_;
    QString reason_;
};

}  // namespace inspector
