/*
 * Joins a byte-based text field and a chooser button into one widget. Typing, setBytes and a
 * picked path all end in the field's text, whose textChanged the widget passes on as its own.
 */
#include "desktop/pages/path_edit.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

namespace norvane {

TPathEdit::TPathEdit(Kind kind, SettingsPageDialogs& dialogs, QWidget* parent)
    : QWidget(parent), kind_(kind), dialogs_(dialogs), edit_(new TByteLineEdit), button_(new QToolButton) {
  button_->setIcon(style()->standardIcon(kind == Kind::Directory ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
  button_->setToolTip(kind == Kind::Directory ? tr("Choose a directory") : tr("Choose a file"));
  button_->setFocusPolicy(Qt::NoFocus);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  row->addWidget(edit_, 1);
  row->addWidget(button_);
  // Focus given to the widget, by a caption's buddy for one, lands in the text field.
  setFocusProxy(edit_);
  connect(edit_, &QLineEdit::textChanged, this, &TPathEdit::textChanged);
  connect(button_, &QToolButton::clicked, this, &TPathEdit::Browse);
}

void TPathEdit::Browse() {
  const std::string start = bytes();
  const std::optional<std::string> chosen =
      kind_ == Kind::Directory
          ? dialogs_.ChooseDirectory(this, start)
          : dialogs_.ChooseFile(this, start,
                                kind_ == Kind::ExistingFile ? FileChoice::ExistingFile : FileChoice::AnyName);
  // A cancelled chooser leaves the text as it was.
  if (chosen) edit_->setBytes(*chosen);
}

}  // namespace norvane
