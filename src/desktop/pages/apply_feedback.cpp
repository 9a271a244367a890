#include "desktop/pages/apply_feedback.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace norvane {

namespace {
// Everything the user can change in fields, in a fixed order: line edits (those of spin
// boxes and path fields included), the state of check boxes and radio buttons, the memo.
QString Snapshot(const QWidget* fields) {
  QStringList values;
  for (const QWidget* child : fields->findChildren<QWidget*>()) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(child)) values << edit->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(child); button && button->isCheckable())
      values << (button->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    if (const auto* memo = qobject_cast<const QPlainTextEdit*>(child)) values << memo->toPlainText();
  }
  return values.join(QChar(0));
}
}  // namespace

ApplyFeedback::ApplyFeedback(QObject* parent) : QObject(parent) {}

void ApplyFeedback::Watch(const Part& part) {
  for (QWidget* child : part.fields->findChildren<QWidget*>()) {
    if (auto* edit = qobject_cast<QLineEdit*>(child)) connect(edit, &QLineEdit::textChanged, this, &ApplyFeedback::Edited);
    if (auto* button = qobject_cast<QAbstractButton*>(child); button && button->isCheckable())
      connect(button, &QAbstractButton::toggled, this, &ApplyFeedback::Edited);
    if (auto* memo = qobject_cast<QPlainTextEdit*>(child))
      connect(memo, &QPlainTextEdit::textChanged, this, &ApplyFeedback::Edited);
  }
  parts_.append({part.fields, part.note, part.pending, part.answers, Snapshot(part.fields)});
  Show();
}

void ApplyFeedback::Loaded() {
  answer_.clear();
  for (Watched& part : parts_)
    if (part.fields) part.applied = Snapshot(part.fields);
  Show();
}

void ApplyFeedback::Applied(const QString& answer) {
  Loaded();
  answer_ = answer;
  Show();
}

bool ApplyFeedback::Pending() const {
  for (const Watched& part : parts_)
    if (part.fields && Snapshot(part.fields) != part.applied) return true;
  return false;
}

void ApplyFeedback::Edited() {
  // An answer stands only for the pages as they were applied.
  if (Pending()) answer_.clear();
  Show();
}

void ApplyFeedback::Show() {
  const bool pending = Pending();
  for (const Watched& part : parts_) {
    if (!part.note) continue;
    const bool own = part.fields && Snapshot(part.fields) != part.applied;
    // A part with an Apply button waits for any part: that button applies them all.
    const QString text = (part.answers ? pending : own) ? part.pending : part.answers ? answer_ : QString();
    part.note->setText(text);
    part.note->setVisible(!text.isEmpty());
  }
}

}  // namespace norvane
