/*
 * Displays a THexModel in a scroll area, turning pixels into rows and character columns and
 * painting the result. The model holds the bytes, caret, selection and mark. Key and mouse input
 * goes to the model, and each change ends in CaretChanged, which scrolls the caret's row into
 * view, repaints and emits CaretMoved. Painting has three modes: a framed notice when there are no
 * bytes, greyed rows with the reason when the content is unreadable, and otherwise offsets,
 * coloured hex and characters. The vertical scroll bar counts rows, not pixels. BeginUpdate and
 * EndUpdate hold back repaints, and the last EndUpdate does any pending repaint once.
 */
#include "inspector/HexView.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <string_view>

#include "common/Utf8.h"

namespace inspector {

namespace {
constexpr int kMargin = 4;          // pixels left of the offsets and above the first row
// Column colours alternate, with columns counted from 1 as paintEvent does.
const QColor kOddColumn(0, 0, 255);   // blue
const QColor kEvenColumn(0, 0, 128);  // navy
const QColor kMark(255, 230, 0);
const QColor kSelection(170, 200, 255);
const QColor kUnreadableBack(232, 232, 232);
const QColor kUnreadableText(140, 140, 140);
const QColor kContinuation(150, 150, 150);

}  // namespace

THexView::THexView(QWidget* parent) : QAbstractScrollArea(parent) {
    // Courier New where it exists; the metric twin that Debian ships elsewhere.
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(15);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    setFont(font);
    viewport()->setFont(font);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette pal = viewport()->palette();
    // White is set as the viewport's fill colour; paintEvent only draws the cells that need
    // colour.
    pal.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
}

void THexView::SetBytes(const uint8_t* data, int size) {
    model_.SetBytes(data, size);
    // Empty content gives an empty array instead of a copy made from the model's empty buffer.
    bytes_ = model_.Size() > 0 ? QByteArray(reinterpret_cast<const char*>(model_.Bytes().data()), model_.Size()) : QByteArray();
    reason_.clear();
    UpdateScrollBar();
    // New content always starts at the top row.
    verticalScrollBar()->setValue(0);
    Repaint();
    emit CaretMoved();
}

void THexView::SetUnreadable(int size, const QString& reason) {
    // SetBytes(nullptr, 0) resets the model, the scroll position and reason_ first; bytes_ is then
    // filled with size zero bytes so Bytes() keeps the content's length. CaretMoved is emitted by
    // both calls.
    SetBytes(nullptr, 0);
    model_.SetUnreadable(size, reason.toStdString());
    bytes_ = QByteArray(model_.Size(), '\0');
    reason_ = reason;
    UpdateScrollBar();
    Repaint();
    emit CaretMoved();
}

// The notice is only painted while the model has no bytes; it is kept as it is when bytes arrive.
void THexView::SetNotice(const QString& text) {
    notice_ = text;
    Repaint();
}

int THexView::CaretPosition() const { return model_.CaretPosition(); }

// The scroll value is a row number because UpdateScrollBar uses a single step of 1 row.
int THexView::FirstVisibleRow() const { return verticalScrollBar()->value(); }

void THexView::CaretChanged() {
    EnsureRowVisible(CaretPosition() / BytesPerRow);
    Repaint();
    emit CaretMoved();
}

void THexView::SetCaret(int offset) {
    // With no content the call does nothing, so the model never sees an offset into an empty
    // buffer.
    if (model_.Size() == 0) return;
    model_.MoveCaret(offset, false);
    CaretChanged();
}

void THexView::Select(int from, int to) {
    if (model_.Size() == 0) return;
    model_.Select(from, to);
    CaretChanged();
}

// With no content, Select returns before the -1 from Size() - 1 reaches the model.
void THexView::SelectAll() { Select(0, model_.Size() - 1); }

QString THexView::SelectionAsHex() const { return QString::fromStdString(model_.SelectionAsHex()); }

QString THexView::SelectionAsText() const { return QString::fromLocal8Bit(model_.SelectionAsTextBytes()); }

void THexView::CopyAsHex() {
    // Nothing is copied from an unreadable sector, because its bytes are only zero fill.
    if (SelectionLength() > 0 && !Unreadable()) QGuiApplication::clipboard()->setText(SelectionAsHex());
}

void THexView::CopyAsText() {
    if (SelectionLength() > 0 && !Unreadable()) QGuiApplication::clipboard()->setText(SelectionAsText());
}

void THexView::BeginUpdate() { ++updateCount_; }

void THexView::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate is ignored, so the counter never goes below 0.
    if (updateCount_ == 0) return;
    if (--updateCount_ == 0 && repaintPending_) Repaint();
}

void THexView::Repaint() {
    // A repaint asked for during an update only sets the pending flag; nested updates repaint once
    // at the outermost EndUpdate.
    if (updateCount_ > 0) {
        repaintPending_ = true;
        return;
    }
    repaintPending_ = false;
    // Each request is counted here, even though update() lets Qt merge several into one paint.
    ++repaintRequests_;
    viewport()->update();
}

void THexView::SetMark(int offset, int length) {
    model_.SetMark(offset, length);
    // A negative MarkOffset from the model means no mark was set, so there is nothing to scroll
    // to.
    if (model_.MarkOffset() >= 0) EnsureVisible(model_.MarkOffset(), model_.MarkOffset() + model_.MarkLength() - 1);
    Repaint();
}

void THexView::ClearMark() {
    model_.ClearMark();
    Repaint();
}

int THexView::LineHeight() const { return QFontMetrics(font()).height(); }
int THexView::CharWidth() const { return QFontMetrics(font()).horizontalAdvance(QLatin1Char('0')); }
// Counts whole rows only, and at least 1. For example, a 300 px viewport with 17 px lines gives
// (300 - 4) / 17 = 17 rows.
int THexView::VisibleRows() const { return std::max(1, (viewport()->height() - kMargin) / std::max(1, LineHeight())); }

QChar THexView::DisplayChar(uint8_t byte) const {
    // Printable ASCII is shown as itself. 0x7F..0x9F always becomes ".", and 0xA0 and up is shown
    // only where the font has the glyph.
    if (byte >= 0x20 && byte < 0x7F) return QChar(byte);
    // Bytes as they are: the upper half as its Latin-1 character where the font has one.
    if (byte >= 0xA0 && QFontMetrics(font()).inFont(QChar(byte))) return QChar(byte);
    return QLatin1Char('.');
}

QString THexView::CellText(int offset) const {
    if (offset < 0 || offset >= model_.Size()) return {};
    // An unreadable cell is a blank, so none of the zero fill is shown as data.
    if (model_.Unreadable()) return QStringLiteral(" ");
    // What the model shows, where the font can draw it.
    if (!model_.InSequence(offset)) return QString(DisplayChar(model_.Bytes()[static_cast<size_t>(offset)]));
    const QString cell = QString::fromStdString(model_.CellText(offset));
    // value(0) gives 0 for an empty cell, and 0 is not printable, so an empty cell falls through
    // to ".".
    const char32_t code = cell.toUcs4().value(0);
    // Continuation cells are shown as the model gives them; other cells only when they are
    // printable and not a format character.
    if (model_.Continuation(offset) || (QChar::isPrint(code) && QChar::category(code) != QChar::Other_Format)) return cell;
    return QStringLiteral(".");
}

// For example, row 1 starts at byte 16: the offset text, a gap, the hex values with a space before
// each new column, another gap, and then one CellText per byte.
QString THexView::RowText(int row) const {
    const int begin = row * BytesPerRow;
    if (row < 0 || begin >= model_.Size()) return {};
    QString line = QString::fromStdString(model_.OffsetText(row)) + QString(THexModel::Gap, QLatin1Char(' '));
    QString chars;
    for (int i = 0; i < BytesPerRow; ++i) {
        if (i > 0 && i % BytesPerColumn == 0) line += QLatin1Char(' ');
        line += QString::fromStdString(model_.HexText(begin + i));
        chars += CellText(begin + i);
    }
    return line + QString(THexModel::Gap, QLatin1Char(' ')) + chars;
}

QSize THexView::sizeHint() const {
    // The width runs to the end of the text column (the X of byte BytesPerRow) plus both margins
    // and the scroll bar; the height is 16 rows.
    return {kMargin * 2 + model_.CharColumnX(BytesPerRow) * CharWidth() + verticalScrollBar()->sizeHint().width(),
            kMargin + 16 * LineHeight()};
}

void THexView::UpdateScrollBar() {
    const int rows = RowCount();
    // The largest value keeps the last page full. For example, 40 rows with 17 visible give a
    // range of 0..23.
    verticalScrollBar()->setRange(0, std::max(0, rows - VisibleRows()));
    verticalScrollBar()->setPageStep(VisibleRows());
    verticalScrollBar()->setSingleStep(1);
    // The horizontal bar works in pixels, stepping one character at a time.
    const int width = kMargin * 2 + model_.CharColumnX(BytesPerRow) * CharWidth();
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(CharWidth());
}

void THexView::EnsureVisible(int first, int last) {
    // The last row is handled first so the first row's scroll wins when the range is taller than
    // the viewport.
    EnsureRowVisible(last / BytesPerRow);
    EnsureRowVisible(first / BytesPerRow);
}

void THexView::EnsureRowVisible(int row) {
    QScrollBar* bar = verticalScrollBar();
    if (row < bar->value()) {
        bar->setValue(row);
    } else if (row >= bar->value() + VisibleRows()) {
        bar->setValue(row - VisibleRows() + 1);
    }
}

void THexView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new height changes VisibleRows, which sets the range and the page step.
    UpdateScrollBar();
}

void THexView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const int lh = LineHeight();
    const int cw = CharWidth();
    const int ascent = QFontMetrics(font()).ascent();
    // Horizontal scrolling shifts every column left by the bar's pixel value.
    const int x0 = kMargin - horizontalScrollBar()->value();
    const int firstRow = verticalScrollBar()->value();
    const int rows = RowCount();

    if (model_.Size() == 0 && !notice_.isEmpty()) {
        // Nothing to show: why, where the bytes would be.
        const QRect box = viewport()->rect().adjusted(24, 24, -24, -24);
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        // Measures the wrapped notice so a frame can be drawn 12 px and 8 px outside it.
        const QRect text = p.fontMetrics().boundingRect(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, notice_);
        p.fillRect(text.adjusted(-12, -8, 12, 8), QColor(255, 248, 220));
        p.setPen(QColor(176, 0, 0));
        p.drawRect(text.adjusted(-12, -8, 12, 8));
        p.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, notice_);
        return;
    }
    if (model_.Unreadable()) {
        // No values to show: the rows greyed, the reason across them.
        p.fillRect(viewport()->rect(), kUnreadableBack);
        for (int row = firstRow; row < rows; ++row) {
            const int y = kMargin + (row - firstRow) * lh;
            // Drawing stops once a row's top is below the viewport, so a partly visible last row
            // is still drawn.
            if (y > viewport()->height()) break;
            p.setPen(kUnreadableText);
            p.drawText(x0, y + ascent, RowText(row));
        }
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        const QRect box = viewport()->rect().adjusted(24, 0, -24, 0);
        const QRect text = p.fontMetrics().boundingRect(box, Qt::AlignCenter | Qt::TextWordWrap, reason_);
        p.fillRect(text.adjusted(-12, -8, 12, 8), QColor(255, 255, 255, 235));
        p.setPen(QColor(90, 90, 90));
        p.drawRect(text.adjusted(-12, -8, 12, 8));
        p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, reason_);
        return;
    }
    // The caret cell is only highlighted while the model reports no anchor.
    const bool caretAlone = !model_.Anchored();
    for (int row = firstRow; row < rows; ++row) {
        const int y = kMargin + (row - firstRow) * lh;
        if (y > viewport()->height()) break;
        const int begin = row * BytesPerRow;
        p.setPen(Qt::black);
        p.drawText(x0, y + ascent, QString::fromStdString(model_.OffsetText(row)));
        for (int i = 0; i < BytesPerRow && begin + i < model_.Size(); ++i) {
            const int at = begin + i;
            // Column positions come from the model in characters and are turned into pixels with
            // cw.
            const QRect hexCell(x0 + model_.HexColumnX(i) * cw, y, 2 * cw, lh);
            const QRect charCell(x0 + model_.CharColumnX(i) * cw, y, cw, lh);
            const bool marked = model_.Marked(at);
            const bool selected = model_.Selected(at);
            if (marked || selected) {
                // Join the bytes of one column into one band.
                const QColor back = selected ? kSelection : kMark;
                QRect band = hexCell;
                const bool nextToo = selected ? model_.Selected(at + 1) : model_.Marked(at + 1);
                // The hex band is widened by one character width when the next byte is in the same
                // column and in the same band; at the last byte of a column the band stops.
                if (i % BytesPerColumn != BytesPerColumn - 1 && nextToo) band.setRight(band.right() + cw);
                p.fillRect(band, back);
                p.fillRect(charCell, back);
            }
            if (at == model_.Caret() && caretAlone) {
                // With focus the caret is a filled navy cell; without focus it is only an outline.
                if (hasFocus()) {
                    p.fillRect(hexCell, QColor(0, 0, 128));
                } else {
                    p.setPen(QColor(0, 0, 128));
                    p.drawRect(hexCell.adjusted(0, 0, -1, -1));
                }
            }
            // Column index 0 is column 1, which is odd, so even indexes take the odd colour.
            const bool oddColumn = ((i / BytesPerColumn) % 2) == 0;  // columns counted from 1
            // White text keeps the value readable on the filled caret.
            p.setPen(at == model_.Caret() && caretAlone && hasFocus() ? QColor(Qt::white) : (oddColumn ? kOddColumn : kEvenColumn));
            p.drawText(hexCell.x(), y + ascent, QString::fromStdString(model_.HexText(at)));
            p.setPen(model_.Continuation(at) ? kContinuation : QColor(Qt::black));
            p.drawText(charCell.x(), y + ascent, CellText(at));
        }
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = viewport()->rect().adjusted(1, 1, -1, -1);
        option.backgroundColor = Qt::white;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

void THexView::keyPressEvent(QKeyEvent* event) {
    if (model_.Size() == 0) {
        // With no content, keys go to the scroll area unchanged.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        CopyAsHex();
        return;
    }
    // Modifiers must be exactly Ctrl and Shift; Ctrl+C alone is matched above as Copy.
    if (event->key() == Qt::Key_C && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
        CopyAsText();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    THexModel::TKey key;
    switch (event->key()) {
    case Qt::Key_Left: key = THexModel::TKey::kLeft; break;
    case Qt::Key_Right: key = THexModel::TKey::kRight; break;
    case Qt::Key_Up: key = THexModel::TKey::kUp; break;
    case Qt::Key_Down: key = THexModel::TKey::kDown; break;
    case Qt::Key_PageUp: key = THexModel::TKey::kPageUp; break;
    case Qt::Key_PageDown: key = THexModel::TKey::kPageDown; break;
    case Qt::Key_Home: key = THexModel::TKey::kHome; break;
    case Qt::Key_End: key = THexModel::TKey::kEnd; break;
    // Other keys go to the scroll area.
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    // The model also gets the page size, so PageUp and PageDown move by the rows that fit.
    model_.Key(key, (event->modifiers() & Qt::ShiftModifier) != 0, (event->modifiers() & Qt::ControlModifier) != 0, VisibleRows());
    CaretChanged();
}

int THexView::ByteAt(QPoint point) const {
    const int cw = std::max(1, CharWidth());
    if (point.y() < kMargin) return -1;
    // The row is the first visible row plus the whole lines below the top margin. A point above
    // the margin returns -1 without asking the model.
    const int row = verticalScrollBar()->value() + (point.y() - kMargin) / std::max(1, LineHeight());
    // The column is counted in characters from the scrolled left edge; the model turns the row and
    // column into a byte, or -1.
    return model_.ByteAt(row, (point.x() - kMargin + horizontalScrollBar()->value()) / cw);
}

void THexView::mousePressEvent(QMouseEvent* event) {
    // Any button takes focus, but only the left button moves the caret.
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) return;
    const int at = ByteAt(event->position().toPoint());
    if (at < 0) return;
    model_.Click(at, (event->modifiers() & Qt::ShiftModifier) != 0);
    CaretChanged();
}

void THexView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const int at = ByteAt(event->position().toPoint());
    if (at < 0) return;
    const int start = model_.SelectionStart(), length = model_.SelectionLength(), caret = model_.Caret();
    model_.DragTo(at);
    // Only a real change repaints and emits, so moving within one byte costs nothing.
    if (model_.SelectionStart() != start || model_.SelectionLength() != length || model_.Caret() != caret) CaretChanged();
}

void THexView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // Copy is offered only for a selection of readable bytes.
    const bool canCopy = SelectionLength() > 0 && !Unreadable();
    QAction* hex = menu.addAction(tr("Copy as hex"), this, &THexView::CopyAsHex);
    hex->setShortcut(QKeySequence::Copy);
    hex->setEnabled(canCopy);
    QAction* text = menu.addAction(tr("Copy as text"), this, &THexView::CopyAsText);
    text->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    text->setEnabled(canCopy);
    menu.addSeparator();
    QAction* all = menu.addAction(tr("Select all"), this, &THexView::SelectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(model_.Size() > 0 && !Unreadable());
    // The window adds its own actions (go to, find again) behind these.
    const QList<QAction*> extra = actions();
    if (!extra.isEmpty()) {
        menu.addSeparator();
        menu.addActions(extra);
    }
    menu.exec(event->globalPos());
}

void THexView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Repaints on focus in and out so the caret switches between a filled cell and an outline and
    // the focus frame appears or goes.
    Repaint();
}

void THexView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    Repaint();
}

}  // namespace inspector
