/*
 * Keeps the sector number only as the line edit's text: Value parses it each time (0 when it is
 * not a number), and every write goes through Bounded, so the text holds a clamped number after
 * SetValue, SetRange, a step or fixup. validate lets typing pass through out-of-range numbers.
 */
#include "inspector/SectorSpinEdit.h"

#include <QLineEdit>
#include <algorithm>
#include <limits>

namespace inspector {

TSectorSpinEdit::TSectorSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    lineEdit()->setText(QStringLiteral("0"));
    connect(lineEdit(), &QLineEdit::editingFinished, this, [this] { SetValue(Value()); });
}

int64_t TSectorSpinEdit::Bounded(int64_t value) const {
    // Maximum not above minimum (both 0, say) bounds only from below: with SetRange(0, 0), -5
    // becomes 0 and 10^12 stays.
    const int64_t top = maximum_ > minimum_ ? maximum_ : std::numeric_limits<int64_t>::max();
    return std::clamp(value, minimum_, top);
}

int64_t TSectorSpinEdit::Value() const {
    bool ok = false;
    const qlonglong v = text().trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

void TSectorSpinEdit::SetValue(int64_t value) { lineEdit()->setText(QString::number(Bounded(value))); }

void TSectorSpinEdit::SetRange(int64_t minimum, int64_t maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    SetValue(Value());
}

void TSectorSpinEdit::stepBy(int steps) {
    const int64_t v = Value();
    // The comparisons keep v + steps inside int64_t; at either edge the value stays as it is.
    const int64_t moved = steps < 0 ? (v < std::numeric_limits<int64_t>::min() - steps ? v : v + steps)
                                    : (v > std::numeric_limits<int64_t>::max() - steps ? v : v + steps);
    SetValue(moved);
    selectAll();
}

QValidator::State TSectorSpinEdit::validate(QString& input, int&) const {
    if (input.isEmpty()) return QValidator::Intermediate;
    bool ok = false;
    const qlonglong v = input.toLongLong(&ok);
    if (!ok) return QValidator::Invalid;
    // Out of range is Intermediate rather than Invalid, so fixup can clamp it.
    return Bounded(v) == v ? QValidator::Acceptable : QValidator::Intermediate;
}

void TSectorSpinEdit::fixup(QString& input) const {
    bool ok = false;
    const qlonglong v = input.toLongLong(&ok);
    input = QString::number(Bounded(ok ? v : 0));
}

QAbstractSpinBox::StepEnabled TSectorSpinEdit::stepEnabled() const {
    const int64_t v = Value();
    StepEnabled e = StepNone;
    if (v > minimum_) e |= StepDownEnabled;
    // Matches Bounded: with no upper bound, up stays enabled.
    if (maximum_ <= minimum_ || v < maximum_) e |= StepUpEnabled;
    return e;
}

}  // namespace inspector
