#pragma once

// Text utilities: the file append every record goes through, the marker search
// of the verdict, and the date-time text that opens every record line.

#include <QDateTime>
#include <initializer_list>
#include <string>
#include <string_view>

namespace norvane {

// Appends Text to FileName, creating the file when missing; a symbolic link is
// followed. Never raises: on any error (missing directory, full disk, a file locked
// by another process: EAGAIN) the text is lost and the result is False with errno
// set. No descriptor stays open between calls. Any thread.
bool AppendToFile(const std::string& FileName, std::string_view Text);

// The text between the first StartMark and the first EndMark after it; empty
// when either is missing. Without CaseSensitive only A-Z are folded.
std::string TextBetween(std::string_view Text, std::string_view StartMark, std::string_view EndMark,
                        bool CaseSensitive);

// The fields joined by TABs, each TAB, CR and LF inside a field turned into a blank,
// so that a record line always keeps its fields. No line ending is added.
std::string TabSeparatedLine(std::initializer_list<std::string_view> fields);

// A-Z folded to a-z; every other byte as it is (file names and headers are bytes, not text).
char FoldAscii(char c);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Blanks are spaces and tabs; TrimBlanks removes them at either end.
bool IsBlank(char c);
std::string_view TrimBlanks(std::string_view text);

// The user's short date, a blank and the long time; the date alone at exactly midnight.
std::string DateTimeText(const QDateTime& when);

}  // namespace norvane
