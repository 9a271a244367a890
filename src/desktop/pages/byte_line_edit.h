#pragma once

// A one-line text field for a byte-string setting.

#include <QLineEdit>
#include <string>

namespace norvane {

// Shows the bytes as UTF-8 and gives them back unchanged while the shown text is
// unchanged, so a path that is not valid UTF-8 survives a round trip through the
// page; an edited text is taken as UTF-8. Main thread.
class TByteLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TByteLineEdit(QWidget* parent = nullptr);

  void setBytes(const std::string& bytes);
  std::string bytes() const;

 private:
  std::string bytes_;
  QString shown_;
};

}  // namespace norvane
