#pragma once

// A text field for a path with a button beside it that opens a chooser.

#include <QWidget>
#include <string>

#include "desktop/pages/byte_line_edit.h"
#include "desktop/pages/page_dialogs.h"

class QToolButton;

namespace norvane {

// The field is free text; a path chosen with the button replaces it (and so
// changes the text like typing does). Main thread.
class TPathEdit : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { Directory, AnyFile, ExistingFile };

  TPathEdit(Kind kind, SettingsPageDialogs& dialogs, QWidget* parent = nullptr);

  void setBytes(const std::string& bytes) { edit_->setBytes(bytes); }
  std::string bytes() const { return edit_->bytes(); }
  TByteLineEdit* edit() const { return edit_; }
  QToolButton* button() const { return button_; }

 signals:
  void textChanged(const QString& text);

 private:
  void Browse();

  Kind kind_;
  SettingsPageDialogs& dialogs_;
  TByteLineEdit* edit_;
  QToolButton* button_;
};

}  // namespace norvane
