/*
 * An edit is detected by comparing texts, so typing something and undoing it still returns the
 * original bytes.
 */
#include "desktop/pages/byte_line_edit.h"

namespace norvane {

TByteLineEdit::TByteLineEdit(QWidget* parent) : QLineEdit(parent) {}

void TByteLineEdit::setBytes(const std::string& bytes) {
  bytes_ = bytes;
  shown_ = QString::fromUtf8(bytes);
  setText(shown_);
}

std::string TByteLineEdit::bytes() const { return text() == shown_ ? bytes_ : text().toStdString(); }

}  // namespace norvane
