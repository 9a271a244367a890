#pragma once

// Whether the settings pages' edits are applied, told on the pages themselves: "Apply
// settings" answers beside its button (its text also goes to the Status page), and the
// fields that take effect only with an Apply say so while they wait.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;

namespace norvane {

// Main thread; nothing fails.
class ApplyFeedback final : public QObject {
  Q_OBJECT

 public:
  // A part of the pages whose edits are compared with what was applied, and the note
  // that tells about them: pending while they differ, otherwise the last Apply's answer
  // (only on a part that has an Apply button).
  struct Part {
    QWidget* fields = nullptr;
    QLabel* note = nullptr;
    QString pending;
    bool answers = false;
  };

  explicit ApplyFeedback(QObject* parent = nullptr);

  // Watches the part's text fields, boxes, buttons and memo from now on.
  void Watch(const Part& part);
  // The pages were filled from the record: nothing waits, and no answer stands any more.
  void Loaded();
  // Apply took the pages: they are what is applied now, and the answer stands beside it.
  void Applied(const QString& answer);
  // Whether any watched part differs from what was applied.
  bool Pending() const;

 private:
  struct Watched {
    QPointer<QWidget> fields;
    QPointer<QLabel> note;
    QString pending;
    bool answers = false;
    QString applied;  // the fields as they were applied or loaded
  };

  void Edited();
  void Show();

  QList<Watched> parts_;
  QString answer_;
};

}  // namespace norvane
