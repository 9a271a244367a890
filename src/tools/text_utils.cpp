/*
 * Appends records to files and provides the byte-wise text helpers for finding marked text and
 * forming record lines. Case folding touches ASCII letters only and does not depend on the locale;
 * the date text alone follows the system's.
 */
#include "tools/text_utils.h"

#include "tools/unique_fd.h"
#include "tools/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QLocale>
#include <algorithm>
#include <cerrno>

namespace norvane {

bool AppendToFile(const std::string& FileName, std::string_view Text) {
  // A link is followed: the administrator chose the path. O_NONBLOCK: a FIFO there
  // without a reader fails at once instead of hanging the loop.
  const UniqueFd fd(::open(FileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644));
  if (!fd.valid()) return false;
  // A locked file loses the line, as on a system that denies sharing.
  struct flock lock {};
  // Asks whether a write lock on the whole file (length 0 reaches to its end) would conflict with
  // a lock held elsewhere, a read lock included. Nothing is locked by asking; F_UNLCK comes back
  // when there is no conflict.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd.get(), F_OFD_GETLK, &lock) != 0) return false;
  if (lock.l_type != F_UNLCK) {
    // The query itself succeeded and set no errno, so the caller gets one to report.
    errno = EAGAIN;
    return false;
  }
  return WriteAll(fd.get(), Text);
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // With both ends given, texts of different length compare unequal and neither is read past its
  // end.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

namespace {
// An empty mark is never found, so an empty marker yields an empty text.
size_t FindMark(std::string_view text, std::string_view mark, bool caseSensitive) {
  if (mark.empty()) return std::string_view::npos;
  if (caseSensitive) return text.find(mark);
  const auto it = std::search(text.begin(), text.end(), mark.begin(), mark.end(),
                              [](char a, char b) { return FoldAscii(a) == FoldAscii(b); });
  return it == text.end() ? std::string_view::npos : static_cast<size_t>(it - text.begin());
}
}  // namespace

std::string TextBetween(std::string_view Text, std::string_view StartMark, std::string_view EndMark,
                        bool CaseSensitive) {
  const size_t p1 = FindMark(Text, StartMark, CaseSensitive);
  if (p1 == std::string_view::npos) return {};
  // The end mark is looked for only behind the start mark, so an earlier one does not count. In "x
  // hits=5.1 y" with the marks "hits=" and " ", p1 is 2, rest is "5.1 y", p2 is 3 and the result
  // is "5.1".
  const std::string_view rest = Text.substr(p1 + StartMark.size());
  const size_t p2 = FindMark(rest, EndMark, CaseSensitive);
  if (p2 == std::string_view::npos) return {};
  return std::string(rest.substr(0, p2));
}

std::string TabSeparatedLine(std::initializer_list<std::string_view> fields) {
  std::string line;
  // A flag rather than a test for an empty line: an empty first field must still be followed by
  // its TAB, or the later fields would move up one place.
  bool first = true;
  for (const std::string_view field : fields) {
    if (!first) line += '\t';
    first = false;
    // Cleaning starts at the field just added, so the separating TABs before it survive; a CR LF
    // pair becomes two blanks.
    const size_t start = line.size();
    line.append(field);
    std::replace_if(
        line.begin() + static_cast<std::ptrdiff_t>(start), line.end(),
        [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
  }
  return line;
}

std::string DateTimeText(const QDateTime& when) {
  const QLocale locale = QLocale::system();
  QString text = locale.toString(when.date(), QLocale::ShortFormat);
  const QTime time = when.time();
  // Milliseconds are not looked at, so half a second past midnight still gives the date alone.
  if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
    text += u' ' + locale.toString(when.time(), QLocale::LongFormat);
  return text.toStdString();
}

}  // namespace norvane
