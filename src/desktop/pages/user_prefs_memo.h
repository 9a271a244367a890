#pragma once

// The text box of the SpamAssassin page that shows the user preferences file.

#include <QPlainTextEdit>
#include <string>

namespace norvane {

// Holds the file's lines; its text is those lines joined by CR LF, the way the
// file is written back. Fixed-pitch, vertical scroll bar. Main thread.
class TUserPrefsMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TUserPrefsMemo(QWidget* parent = nullptr);

  // The file's bytes become the lines, every line break (CR LF, LF or CR) a CR LF.
  void ShowFileContent(const std::string& bytes);
  // The lines joined by CR LF, with no line break after the last one (an empty last
  // line stands for a break at the end). Unedited content comes back byte for byte,
  // whatever its encoding; edited content is UTF-8.
  std::string Text() const;

 private:
  std::string loaded_;  // the shown file content with CR LF line breaks
  QString shown_;       // the box's plain text right after loading
};

// Every line break of bytes (CR LF, LF or CR) turned into CR LF. Pure; any thread.
std::string WithCrLf(const std::string& bytes);

}  // namespace norvane
