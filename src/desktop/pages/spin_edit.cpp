#include "desktop/pages/spin_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace norvane {
namespace {

constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();
// More digits than this do not fit in 64 bits; such a number is beyond every limit anyway.
constexpr qsizetype kMaxDigits = 18;

}  // namespace

TSpinEdit::TSpinEdit(UserMessages& messages, QWidget* parent)
    : QAbstractSpinBox(parent), messages_(messages), lower_(kLowest), upper_(kHighest) {
  setValue(0);
}

void TSpinEdit::setLimits(int32_t lower, int32_t upper) {
  lower_ = lower;
  upper_ = std::max(lower, upper);
  notANumber_ = lower_;
}

void TSpinEdit::setValue(int32_t value) { lineEdit()->setText(QString::number(std::clamp(value, lower_, upper_))); }

std::optional<int64_t> TSpinEdit::typed() const {
  QString digits = text();
  bool negative = false;
  if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
    negative = digits.startsWith(u'-');
    digits.remove(0, 1);
  }
  if (digits.isEmpty()) return std::nullopt;
  const int64_t magnitude = digits.size() > kMaxDigits ? std::numeric_limits<int64_t>::max() : digits.toLongLong();
  return negative ? -magnitude : magnitude;
}

int32_t TSpinEdit::value() const {
  const std::optional<int64_t> number = typed();
  if (!number) return notANumber_;
  return static_cast<int32_t>(std::clamp<int64_t>(*number, lower_, upper_));
}

void TSpinEdit::stepBy(int steps) {
  setValue(static_cast<int32_t>(std::clamp<int64_t>(int64_t{value()} + steps, lower_, upper_)));
  lineEdit()->selectAll();
}

QSize TSpinEdit::sizeHint() const {
  const QString widest = QString::number(upper_).size() > QString::number(lower_).size() ? QString::number(upper_)
                                                                                         : QString::number(lower_);
  QSize hint = QAbstractSpinBox::sizeHint();
  hint.setWidth(fontMetrics().horizontalAdvance(widest + u'0') + hint.height() + 8);
  return hint;
}

QValidator::State TSpinEdit::validate(QString& input, int&) const {
  static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]*$"));
  // An empty or half-typed text is allowed while typing; it reads as the lower limit.
  return wholeNumber.match(input).hasMatch() ? QValidator::Acceptable : QValidator::Invalid;
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
  StepEnabled enabled = StepNone;
  if (value() < upper_) enabled |= StepUpEnabled;
  if (value() > lower_) enabled |= StepDownEnabled;
  return enabled;
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
  QAbstractSpinBox::focusOutEvent(event);
  // Another window or a menu taking the focus is not leaving the field.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
  // After the focus has settled, so the message box never opens in the middle of a focus change.
  QTimer::singleShot(0, this, &TSpinEdit::CheckLeftValue);
}

bool TSpinEdit::outsideLimits() const {
  const std::optional<int64_t> number = typed();
  return number && (*number < lower_ || *number > upper_);
}

void TSpinEdit::CheckLeftValue() {
  if (hasFocus()) return;
  if (!outsideLimits()) {
    // Shown as it reads: "" as the lower limit, "+07" as 7.
    setValue(value());
    return;
  }
  // Another field that has just refused its own value keeps the focus: no tug of war.
  for (QWidget* focus = QApplication::focusWidget(); focus; focus = focus->parentWidget()) {
    if (auto* other = qobject_cast<TSpinEdit*>(focus)) {
      if (other->outsideLimits()) return;
      break;
    }
  }
  messages_.showError(QStringLiteral("Value must be between %1 and %2").arg(lower_).arg(upper_).toStdString());
  if (!isVisible() || !isEnabled()) return;
  setFocus(Qt::OtherFocusReason);
  lineEdit()->selectAll();
}

}  // namespace norvane
