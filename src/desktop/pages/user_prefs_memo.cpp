/*
 * Converts between the file's bytes and the LF-separated lines of a plain text box. Loading keeps
 * both the CR LF bytes and the text the box gives back for them; reading returns the kept bytes
 * while the box still shows that text, so bytes that are not valid UTF-8 survive when nothing was
 * edited.
 */
#include "desktop/pages/user_prefs_memo.h"

#include <QFont>

namespace norvane {

std::string WithCrLf(const std::string& bytes) {
  std::string result;
  result.reserve(bytes.size() + bytes.size() / 16);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') {
      result += c;
      continue;
    }
    result += "\r\n";
    // The LF of a CR LF pair is skipped here: "a\r\n\rb" has two breaks, not three.
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  return result;
}

TUserPrefsMemo::TUserPrefsMemo(QWidget* parent) : QPlainTextEdit(parent) {
  // The face the page was drawn for, then the nearest installed fixed-pitch ones.
  QFont font;
  font.setFamilies(
      {QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPointSize(9);
  setFont(font);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

void TUserPrefsMemo::ShowFileContent(const std::string& bytes) {
  loaded_ = WithCrLf(bytes);
  QString lines = QString::fromUtf8(loaded_);
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  setPlainText(lines);
  // Read back from the box, not copied from lines: toPlainText turns a no-break space into a
  // space, which would otherwise look like an edit.
  shown_ = toPlainText();
}

std::string TUserPrefsMemo::Text() const {
  const QString lines = toPlainText();
  if (lines == shown_) return loaded_;
  return WithCrLf(lines.toStdString());
}

}  // namespace norvane
