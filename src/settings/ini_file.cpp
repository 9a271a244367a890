/*
 * Keeps an INI file as a list of lines, each with its own line end, so that joining them again
 * gives back the bytes that were read. The constructor fills the list, and reading and writing
 * both locate a key through Find, which parses the lines anew on each call. WriteString changes
 * only the list; nothing reaches the disk until Save. A file that could not be read leaves the
 * list empty and blocks Save.
 */
#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "tools/norvane_error.h"
#include "tools/text_utils.h"
#include "tools/unique_fd.h"
#include "tools/whole_file.h"

namespace norvane {
namespace {

// Counted in bytes, after the surrounding quotes are off.
constexpr size_t kMaxValueLength = 2047;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Settings never come near this; a larger file is not a settings file.
constexpr off_t kMaxFileSize = 1024 * 1024;


bool IsQuote(char c) { return c == '"' || c == '\''; }

bool HasSurroundingQuotes(std::string_view text) {
  // The size test keeps a lone quote character from counting as both ends of a pair.
  return text.size() >= 2 && IsQuote(text.front()) && text.front() == text.back();
}

// The line as the parser sees it: the first line without a byte-order mark.
std::string_view Content(const std::string& text, size_t index) {
  std::string_view view = text;
  if (index == 0 && view.starts_with(kByteOrderMark)) view.remove_prefix(kByteOrderMark.size());
  return view;
}

// "[name]" with optional blanks; the name trimmed.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = TrimBlanks(line);
  if (!line.starts_with('[')) return std::nullopt;
  // The first ']' closes the name and the rest of the line is ignored: "[Main] x" gives "Main".
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return TrimBlanks(line.substr(1, close - 1));
}

struct KeyLine {
  std::string_view key;
  // Counted in the line given to ParseKeyLine, which for the first line is the text after the
  // byte-order mark.
  size_t valueStart;  // offset of the value's first non-blank in the line
};

// "key=value", not a comment, not a section; the key trimmed and not empty.
std::optional<KeyLine> ParseKeyLine(std::string_view line) {
  const std::string_view body = TrimBlanks(line);
  if (body.empty() || body.front() == ';' || body.front() == '[') return std::nullopt;
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view key = TrimBlanks(line.substr(0, equals));
  if (key.empty()) return std::nullopt;
  // The offset is taken in the untrimmed line, so WriteString can cut there: in " Key = v" the '='
  // is at 5 and the value starts at 7.
  size_t valueStart = equals + 1;
  while (valueStart < line.size() && IsBlank(line[valueStart])) ++valueStart;
  return KeyLine{key, valueStart};
}

// A CR ends the line as a line end would; a NUL ends the value as the C string it is read into.
std::string DecodeValue(std::string_view stored) {
  // The order matters: blanks go before the quotes are looked for, and blanks inside the quotes
  // stay.
  std::string_view value = TrimBlanks(stored.substr(0, stored.find('\r')));
  if (HasSurroundingQuotes(value)) value = value.substr(1, value.size() - 2);
  value = value.substr(0, value.find('\0'));
  return std::string(value.substr(0, kMaxValueLength));
}

std::string EncodeValue(const std::string& value) {
  // Reading takes off one pair of quotes, so a value that has its own pair gets a second one: 'x'
  // is stored as "'x'" and reads back as 'x'.
  const bool readingWouldChange =
      (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()))) || HasSurroundingQuotes(value);
  return readingWouldChange ? "\"" + value + "\"" : value;
}

struct FileRead {
  std::optional<std::string> bytes;  // nothing: the file is there but was not read
  std::string problem;               // why not, for the warning
};

// Reads a whole regular file. Missing (or under a missing directory): empty.
FileRead ReadWholeFile(const std::string& path) {
  // O_NONBLOCK: a FIFO in the file's place must not hang the start.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) return {std::string(), {}};
    return {std::nullopt, std::strerror(errno)};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {std::nullopt, std::strerror(errno)};
  if (!S_ISREG(st.st_mode)) return {std::nullopt, "not a regular file"};
  if (st.st_size > kMaxFileSize) return {std::nullopt, "larger than 1 MiB"};
  std::optional<std::string> bytes = ReadAllFrom(fd.get());
  if (!bytes) return {std::nullopt, std::strerror(errno)};
  // Checked again because the file may have grown since fstat.
  if (static_cast<off_t>(bytes->size()) > kMaxFileSize) return {std::nullopt, "larger than 1 MiB"};
  return {std::move(bytes), {}};
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  const FileRead read = ReadWholeFile(path_);
  readable_ = read.bytes.has_value();
  if (!readable_) {
    problem_ = "Settings file " + path_ + " not read (" + read.problem + "); the defaults are in use";
    return;
  }
  std::string_view rest = *read.bytes;
  while (!rest.empty()) {
    const size_t newline = rest.find('\n');
    // Without a newline the count is npos and the text is all that remains. "a\r\nb" becomes "a"
    // with end CR LF and "b" with an empty end.
    std::string_view text = rest.substr(0, newline);
    std::string end;
    if (newline != std::string_view::npos) {
      end = "\n";
      if (text.ends_with('\r')) {
        text.remove_suffix(1);
        end = "\r\n";
      }
      rest.remove_prefix(newline + 1);
    } else {
      rest = {};
    }
    lines_.push_back(Line{std::string(text), end});
  }
  if (!lines_.empty() && !lines_.front().end.empty()) newLineEnd_ = lines_.front().end;
}

// Returns at the first matching key, even one in a later section of the same name. When no key
// matches, sectionEnd still tells WriteString where to insert, and an empty sectionEnd means that
// the section does not exist.
IniFile::Place IniFile::Find(const std::string& section, const std::string& key) const {
  Place place;
  bool inSection = false;
  bool inFirstSection = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const std::string_view content = Content(lines_[i].text, i);
    if (const auto name = SectionName(content)) {
      inSection = EqualsNoCase(*name, section);
      inFirstSection = inSection && !place.sectionEnd;
      // A section without keys takes its first one directly below the header.
      if (inFirstSection) place.sectionEnd = i + 1;
      continue;
    }
    if (!inSection) continue;
    const auto keyLine = ParseKeyLine(content);
    if (!keyLine) continue;
    // Only key lines move the insertion point, so a new key lands above comments or blank lines
    // that trail the section.
    if (inFirstSection) place.sectionEnd = i + 1;
    if (EqualsNoCase(keyLine->key, key)) {
      place.keyLine = i;
      return place;
    }
  }
  return place;
}

std::optional<std::string> IniFile::ReadValue(const std::string& section, const std::string& key) const {
  const Place place = Find(section, key);
  if (!place.keyLine) return std::nullopt;
  const std::string_view content = Content(lines_[*place.keyLine].text, *place.keyLine);
  // Find accepted this line through the same parse, so the result holds a value. "Key=" gives an
  // empty string, not nothing.
  return DecodeValue(content.substr(ParseKeyLine(content)->valueStart));
}

void IniFile::InsertLine(size_t at, std::string text) {
  // A last line without a line end gets one first, or the new text would run on in the same line.
  if (at > 0 && lines_[at - 1].end.empty()) lines_[at - 1].end = newLineEnd_;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), newLineEnd_});
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  // The explicit length 3 takes the NUL into the search set. The test comes before any change to
  // the lines.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) RaiseWriteError();
  const std::string encoded = EncodeValue(value);
  const Place place = Find(section, key);
  if (place.keyLine) {
    Line& line = lines_[*place.keyLine];
    // The length of the byte-order mark, 3 on a first line that has one and otherwise 0. It is
    // added back because valueStart does not count it.
    const size_t skipped = line.text.size() - Content(line.text, *place.keyLine).size();
    line.text.resize(skipped + ParseKeyLine(Content(line.text, *place.keyLine))->valueStart);
    line.text += encoded;
  } else if (place.sectionEnd) {
    InsertLine(*place.sectionEnd, key + "=" + encoded);
  } else {
    // The separating blank line is left out in an empty file or when the last line is already
    // blank.
    if (!lines_.empty() && !TrimBlanks(lines_.back().text).empty()) InsertLine(lines_.size(), "");
    InsertLine(lines_.size(), "[" + section + "]");
    InsertLine(lines_.size(), key + "=" + encoded);
  }
}

void IniFile::Save() const {
  // After a failed read the lines do not hold the file's content, and writing them would wipe out
  // the settings on disk.
  if (!readable_) RaiseWriteError();
  std::string bytes;
  for (const Line& line : lines_) bytes += line.text + line.end;
  if (!ReplaceFileContents(path_, bytes)) RaiseWriteError();
}

void IniFile::RaiseWriteError() const { throw NorvaneError("Unable to write to " + path_); }

}  // namespace norvane
