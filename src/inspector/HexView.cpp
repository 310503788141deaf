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
constexpr int kGap = 2;             // characters between the offsets, the hex and the characters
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
    pal.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
}

void THexView::SetBytes(const uint8_t* data, int size) {
    bytes_ = size > 0 && data != nullptr ? QByteArray(reinterpret_cast<const char*>(data), size) : QByteArray();
    DecodeUtf8();
    unreadable_ = false;
    reason_.clear();
    markOffset_ = -1;
    markLength_ = 0;
    caret_ = 0;
    anchor_ = -1;
    pressed_ = -1;
    UpdateScrollBar();
    verticalScrollBar()->setValue(0);
    Repaint();
    emit CaretMoved();
}

void THexView::SetUnreadable(int size, const QString& reason) {
    SetBytes(nullptr, 0);
    bytes_ = QByteArray(std::max(size, 0), '\0');
    DecodeUtf8();
    unreadable_ = true;
    reason_ = reason;
    UpdateScrollBar();
    Repaint();
    emit CaretMoved();
}

void THexView::DecodeUtf8() {
    utf8_.assign(static_cast<size_t>(bytes_.size()), 0);
    for (int at = 0; at < bytes_.size();) {
        const std::string_view view(bytes_.constData(), static_cast<size_t>(bytes_.size()));
        const int length = static_cast<int>(common::Utf8SequenceLength(view, static_cast<size_t>(at)));
        if (length == 0) {
            ++at;
            continue;
        }
        utf8_[static_cast<size_t>(at)] = static_cast<int8_t>(length);
        for (int i = 1; i < length; ++i) utf8_[static_cast<size_t>(at + i)] = -1;
        at += length;
    }
}

void THexView::SetNotice(const QString& text) {
    notice_ = text;
    Repaint();
}

int THexView::CaretPosition() const { return std::clamp(caret_, 0, std::max(0, static_cast<int>(bytes_.size()) - 1)); }

int THexView::FirstVisibleRow() const { return verticalScrollBar()->value(); }

void THexView::SetCaret(int offset) {
    if (bytes_.isEmpty()) return;
    MoveCaret(offset, false);
}

void THexView::MoveCaret(int caret, bool extend) {
    const int size = static_cast<int>(bytes_.size());
    if (size == 0) return;
    if (extend && anchor_ < 0) anchor_ = caret_;
    if (!extend) anchor_ = -1;
    // A selection may end after the last byte; the caret alone stays on a byte.
    caret_ = std::clamp(caret, 0, extend ? size : size - 1);
    EnsureRowVisible(CaretPosition() / BytesPerRow);
    Repaint();
    emit CaretMoved();
}

int THexView::SelectionStart() const { return anchor_ < 0 ? caret_ : std::min(anchor_, caret_); }

int THexView::SelectionLength() const { return anchor_ < 0 ? 0 : std::abs(caret_ - anchor_); }

void THexView::Select(int from, int to) {
    const int size = static_cast<int>(bytes_.size());
    if (size == 0) return;
    from = std::clamp(from, 0, size - 1);
    to = std::clamp(to, 0, size - 1);
    // Both bytes are in: the caret goes past the last one in the direction of the selection.
    anchor_ = from <= to ? from : from + 1;
    caret_ = from <= to ? to + 1 : to;
    EnsureRowVisible(CaretPosition() / BytesPerRow);
    Repaint();
    emit CaretMoved();
}

void THexView::SelectAll() { Select(0, static_cast<int>(bytes_.size()) - 1); }

QString THexView::SelectionAsHex() const {
    if (unreadable_) return {};
    const QByteArray bytes = bytes_.mid(SelectionStart(), SelectionLength());
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString THexView::SelectionAsText() const {
    if (unreadable_) return {};
    QByteArray bytes = bytes_.mid(SelectionStart(), SelectionLength());
    for (char& c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) c = '.';
    }
    return QString::fromLocal8Bit(bytes);
}

void THexView::CopyAsHex() {
    if (SelectionLength() > 0 && !unreadable_) QGuiApplication::clipboard()->setText(SelectionAsHex());
}

void THexView::CopyAsText() {
    if (SelectionLength() > 0 && !unreadable_) QGuiApplication::clipboard()->setText(SelectionAsText());
}

void THexView::BeginUpdate() { ++updateCount_; }

void THexView::EndUpdate() {
    if (updateCount_ == 0) return;
    if (--updateCount_ == 0 && repaintPending_) Repaint();
}

void THexView::Repaint() {
    if (updateCount_ > 0) {
        repaintPending_ = true;
        return;
    }
    repaintPending_ = false;
    ++repaintRequests_;
    viewport()->update();
}

void THexView::SetMark(int offset, int length) {
    if (offset < 0 || offset >= bytes_.size() || length <= 0) {
        ClearMark();
        return;
    }
    markOffset_ = offset;
    markLength_ = std::min<int>(length, static_cast<int>(bytes_.size()) - offset);
    caret_ = offset;
    anchor_ = -1;
    EnsureVisible(offset, offset + markLength_ - 1);
    Repaint();
}

void THexView::ClearMark() {
    markOffset_ = -1;
    markLength_ = 0;
    Repaint();
}

int THexView::OffsetDigits() const {
    // As many hex digits as the largest row offset needs, at least 3 (a 512-byte sector).
    int last = std::max(0, static_cast<int>(bytes_.size()) - 1);
    int digits = 1;
    while (last >= 16) {
        last /= 16;
        ++digits;
    }
    return std::max(3, digits);
}

int THexView::HexColumnX(int byteInRow) const {
    const int column = byteInRow / BytesPerColumn;
    return 2 + OffsetDigits() + kGap + column * (BytesPerColumn * 2 + 1) + (byteInRow % BytesPerColumn) * 2;
}

int THexView::CharColumnX(int byteInRow) const {
    const int hexWidth = (BytesPerRow / BytesPerColumn) * (BytesPerColumn * 2 + 1) - 1;
    return 2 + OffsetDigits() + kGap + hexWidth + kGap + byteInRow;
}

int THexView::LineHeight() const { return QFontMetrics(font()).height(); }
int THexView::CharWidth() const { return QFontMetrics(font()).horizontalAdvance(QLatin1Char('0')); }
int THexView::VisibleRows() const { return std::max(1, (viewport()->height() - kMargin) / std::max(1, LineHeight())); }

QChar THexView::DisplayChar(uint8_t byte) const {
    if (byte >= 0x20 && byte < 0x7F) return QChar(byte);
    // Bytes as they are: the upper half as its Latin-1 character where the font has one.
    if (byte >= 0xA0 && QFontMetrics(font()).inFont(QChar(byte))) return QChar(byte);
    return QLatin1Char('.');
}

QString THexView::CellText(int offset) const {
    if (offset < 0 || offset >= bytes_.size()) return {};
    const int8_t role = utf8_[static_cast<size_t>(offset)];
    if (role < 0) return QString(QChar(ContinuationMark));
    if (role > 1) {
        const QString decoded = QString::fromUtf8(bytes_.constData() + offset, role);
        const char32_t code = decoded.toUcs4().value(0);
        // Marks that draw nothing (format characters, the byte order mark) keep a visible place.
        if (QChar::isPrint(code) && QChar::category(code) != QChar::Other_Format) return decoded;
        return QStringLiteral(".");
    }
    return QString(DisplayChar(static_cast<uint8_t>(bytes_[offset])));
}

QString THexView::RowText(int row) const {
    const int begin = row * BytesPerRow;
    if (row < 0 || begin >= bytes_.size()) return {};
    QString line = QStringLiteral("0x") + QString::number(begin, 16).toUpper().rightJustified(OffsetDigits(), QLatin1Char('0'));
    line += QString(kGap, QLatin1Char(' '));
    QString chars;
    for (int i = 0; i < BytesPerRow; ++i) {
        const int at = begin + i;
        if (i > 0 && i % BytesPerColumn == 0) line += QLatin1Char(' ');
        if (at < bytes_.size() && unreadable_) {
            line += QStringLiteral("??");
            chars += QLatin1Char(' ');
        } else if (at < bytes_.size()) {
            const auto b = static_cast<uint8_t>(bytes_[at]);
            line += QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0'));
            chars += CellText(at);
        } else {
            line += QStringLiteral("  ");
        }
    }
    return line + QString(kGap, QLatin1Char(' ')) + chars;
}

QSize THexView::sizeHint() const {
    return {kMargin * 2 + CharColumnX(BytesPerRow) * CharWidth() + verticalScrollBar()->sizeHint().width(),
            kMargin + 16 * LineHeight()};
}

void THexView::UpdateScrollBar() {
    const int rows = RowCount();
    verticalScrollBar()->setRange(0, std::max(0, rows - VisibleRows()));
    verticalScrollBar()->setPageStep(VisibleRows());
    verticalScrollBar()->setSingleStep(1);
    const int width = kMargin * 2 + CharColumnX(BytesPerRow) * CharWidth();
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(CharWidth());
}

void THexView::EnsureVisible(int first, int last) {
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
    UpdateScrollBar();
}

void THexView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const int lh = LineHeight();
    const int cw = CharWidth();
    const int ascent = QFontMetrics(font()).ascent();
    const int x0 = kMargin - horizontalScrollBar()->value();
    const int firstRow = verticalScrollBar()->value();
    const int rows = RowCount();
    const int digits = OffsetDigits();

    if (bytes_.isEmpty() && !notice_.isEmpty()) {
        // Nothing to show: why, where the bytes would be.
        const QRect box = viewport()->rect().adjusted(24, 24, -24, -24);
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        const QRect text = p.fontMetrics().boundingRect(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, notice_);
        p.fillRect(text.adjusted(-12, -8, 12, 8), QColor(255, 248, 220));
        p.setPen(QColor(176, 0, 0));
        p.drawRect(text.adjusted(-12, -8, 12, 8));
        p.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, notice_);
        return;
    }
    if (unreadable_) {
        // No values to show: the rows greyed, the reason across them.
        p.fillRect(viewport()->rect(), kUnreadableBack);
        for (int row = firstRow; row < rows; ++row) {
            const int y = kMargin + (row - firstRow) * lh;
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
    const int selStart = SelectionStart();
    const int selEnd = selStart + SelectionLength();
    for (int row = firstRow; row < rows; ++row) {
        const int y = kMargin + (row - firstRow) * lh;
        if (y > viewport()->height()) break;
        const int begin = row * BytesPerRow;
        p.setPen(Qt::black);
        p.drawText(x0, y + ascent,
                   QStringLiteral("0x") + QString::number(begin, 16).toUpper().rightJustified(digits, QLatin1Char('0')));
        for (int i = 0; i < BytesPerRow && begin + i < bytes_.size(); ++i) {
            const int at = begin + i;
            const auto b = static_cast<uint8_t>(bytes_[at]);
            const QRect hexCell(x0 + HexColumnX(i) * cw, y, 2 * cw, lh);
            const QRect charCell(x0 + CharColumnX(i) * cw, y, cw, lh);
            const bool marked = markOffset_ >= 0 && at >= markOffset_ && at < markOffset_ + markLength_;
            const bool selected = at >= selStart && at < selEnd;
            if (marked || selected) {
                // Join the bytes of one column into one band.
                const QColor back = selected ? kSelection : kMark;
                QRect band = hexCell;
                const bool nextToo = selected ? at + 1 < selEnd : at + 1 < markOffset_ + markLength_;
                if (i % BytesPerColumn != BytesPerColumn - 1 && nextToo) band.setRight(band.right() + cw);
                p.fillRect(band, back);
                p.fillRect(charCell, back);
            }
            if (at == caret_ && anchor_ < 0) {
                if (hasFocus()) {
                    p.fillRect(hexCell, QColor(0, 0, 128));
                } else {
                    p.setPen(QColor(0, 0, 128));
                    p.drawRect(hexCell.adjusted(0, 0, -1, -1));
                }
            }
            const bool oddColumn = ((i / BytesPerColumn) % 2) == 0;  // columns counted from 1
            p.setPen(at == caret_ && anchor_ < 0 && hasFocus() ? QColor(Qt::white) : (oddColumn ? kOddColumn : kEvenColumn));
            p.drawText(hexCell.x(), y + ascent, QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0')));
            p.setPen(utf8_[static_cast<size_t>(at)] < 0 ? kContinuation : QColor(Qt::black));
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
    const int size = static_cast<int>(bytes_.size());
    if (size == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        CopyAsHex();
        return;
    }
    if (event->key() == Qt::Key_C && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
        CopyAsText();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
    // Moving without Shift starts from the byte the caret is on.
    int caret = extend ? caret_ : CaretPosition();
    switch (event->key()) {
    case Qt::Key_Left: caret -= 1; break;
    case Qt::Key_Right: caret += 1; break;
    case Qt::Key_Up: caret -= BytesPerRow; break;
    case Qt::Key_Down: caret += BytesPerRow; break;
    case Qt::Key_PageUp: caret -= BytesPerRow * VisibleRows(); break;
    case Qt::Key_PageDown: caret += BytesPerRow * VisibleRows(); break;
    case Qt::Key_Home: caret = (event->modifiers() & Qt::ControlModifier) ? 0 : caret - caret % BytesPerRow; break;
    case Qt::Key_End:
        caret = (event->modifiers() & Qt::ControlModifier) ? size - 1 : caret - caret % BytesPerRow + BytesPerRow - 1;
        break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    MoveCaret(caret, extend);
}

int THexView::ByteAt(QPoint point) const {
    const int cw = std::max(1, CharWidth());
    const int row = verticalScrollBar()->value() + (point.y() - kMargin) / std::max(1, LineHeight());
    const int column = (point.x() - kMargin + horizontalScrollBar()->value()) / cw;
    if (row < 0 || point.y() < kMargin) return -1;
    for (int i = 0; i < BytesPerRow; ++i) {
        const bool onHex = column >= HexColumnX(i) && column < HexColumnX(i) + 2 + (i % BytesPerColumn == 1 ? 1 : 0);
        const bool onChar = column == CharColumnX(i);
        const int at = row * BytesPerRow + i;
        if ((onHex || onChar) && at < bytes_.size()) return at;
    }
    return -1;
}

void THexView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) return;
    const int at = ByteAt(event->position().toPoint());
    if (at < 0) return;
    if ((event->modifiers() & Qt::ShiftModifier) != 0) {
        // From where the caret was to this byte, both in.
        const int from = anchor_ >= 0 ? (anchor_ <= caret_ ? anchor_ : anchor_ - 1) : caret_;
        pressed_ = from;
        Select(from, at);
        return;
    }
    pressed_ = at;
    MoveCaret(at, false);
}

void THexView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const int at = ByteAt(event->position().toPoint());
    if (at < 0 || pressed_ < 0) return;
    // Dragged from one byte to another: both and those between are selected.
    if (at != pressed_ || anchor_ >= 0) Select(pressed_, at);
}

void THexView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const bool canCopy = SelectionLength() > 0 && !unreadable_;
    QAction* hex = menu.addAction(tr("Copy as hex"), this, &THexView::CopyAsHex);
    hex->setShortcut(QKeySequence::Copy);
    hex->setEnabled(canCopy);
    QAction* text = menu.addAction(tr("Copy as text"), this, &THexView::CopyAsText);
    text->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    text->setEnabled(canCopy);
    menu.addSeparator();
    QAction* all = menu.addAction(tr("Select all"), this, &THexView::SelectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!bytes_.isEmpty() && !unreadable_);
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
    Repaint();
}

void THexView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    Repaint();
}

}  // namespace inspector
