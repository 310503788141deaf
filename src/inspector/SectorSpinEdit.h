#pragma once
// TSectorSpinEdit: a number edit with arrows for 64-bit sector numbers (QSpinBox stops at
// 2^31 - 1, a 1 TiB disk of 512-byte sectors). Takes plain decimal digits.
#include <QAbstractSpinBox>
#include <cstdint>

namespace inspector {

class TSectorSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit TSectorSpinEdit(QWidget* parent = nullptr);

    [[nodiscard]] int64_t Value() const;
    void SetValue(int64_t value);
    // Minimum and maximum both 0 leave the value unbounded above 0.
    void SetRange(int64_t minimum, int64_t maximum);
    [[nodiscard]] int64_t Minimum() const { return minimum_; }
    [[nodiscard]] int64_t Maximum() const { return maximum_; }

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

protected:
    StepEnabled stepEnabled() const override;

private:
    [[nodiscard]] int64_t Bounded(int64_t value) const;

    int64_t minimum_ = 0;
    int64_t maximum_ = 0;
};

}  // namespace inspector
