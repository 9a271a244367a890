#pragma once

// A whole-number field with up and down arrows and optional limits.

#include <QAbstractSpinBox>
#include <cstdint>
#include <optional>

#include "settings/user_messages.h"

namespace norvane {

// Holds digits with an optional sign only. Without limits it takes the whole
// 32-bit range and a text that is not a whole number reads as 0; with limits such
// a text reads as the lower limit. Leaving the field (for another control of the
// window) with a value outside the limits shows "Value must be between %d and %d",
// selects the text and takes the focus back; leaving it with any other text shows
// the value that text reads as. Main thread.
class TSpinEdit : public QAbstractSpinBox {
  Q_OBJECT

 public:
  explicit TSpinEdit(UserMessages& messages, QWidget* parent = nullptr);

  void setLimits(int32_t lower, int32_t upper);
  int32_t lower() const { return lower_; }
  int32_t upper() const { return upper_; }

  // A value outside the limits is brought to the nearest one, silently.
  void setValue(int32_t value);
  // What the text reads as, brought within the limits: a value typed beyond them
  // that has not been refused yet counts as the nearest limit.
  int32_t value() const;

  void stepBy(int steps) override;
  QSize sizeHint() const override;

 protected:
  QValidator::State validate(QString& input, int& pos) const override;
  StepEnabled stepEnabled() const override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // The typed number, wider than the limits so that a value beyond them shows as such.
  std::optional<int64_t> typed() const;
  bool outsideLimits() const;
  // On leaving: a value outside the limits is refused, any other shown as it reads.
  void CheckLeftValue();

  UserMessages& messages_;
  int32_t lower_;
  int32_t upper_;
  int32_t notANumber_ = 0;  // what a text that is not a whole number reads as
};

}  // namespace norvane
