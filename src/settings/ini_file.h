#pragma once

// The settings file: an INI reader and writer that changes only the values it
// writes and keeps every other byte, line and line end of the file as found.

#include <optional>
#include <string>
#include <vector>

namespace norvane {

// One INI file, read once when constructed, changed in memory by the writers and
// put on disk by Save. Main thread (any single thread: no shared state).
//
// Reading: sections and keys match without regard to ASCII case; where a name
// repeats, the first matching key line wins (a new key joins the first section). A value is the text
// after the first '=' up to a CR, trimmed of surrounding blanks and tabs, with one pair of
// matching surrounding quotes (" or ') taken off, then cut at a NUL and to 2047 bytes. Lines
// starting with ';' are comments. A UTF-8 byte-order mark before the first line
// is skipped.
//
// Writing: an existing key line keeps everything up to its value; a new key goes
// after the last key line of its section, a new section at the end of the file
// after a blank line. New lines take the line end of the file's first line (LF
// in a new file). A value that reading would change (surrounding blanks, or
// surrounding matching quotes) is written inside double quotes, so every value
// reads back as written.
class IniFile {
 public:
  // Never fails: a missing file reads as empty. A file that exists but cannot be
  // read, is not a regular file or is larger than 1 MiB also reads as empty, with
  // a problem() text, and Save then refuses to replace it.
  explicit IniFile(std::string path);

  const std::string& path() const { return path_; }
  // Why the file was not read; empty when it was (or is missing).
  const std::string& problem() const { return problem_; }

  // The value text, or nothing when the key is missing.
  std::optional<std::string> ReadValue(const std::string& section, const std::string& key) const;

  // Change the file in memory. A value holding CR, LF or NUL cannot be kept on
  // one line: raises NorvaneError "Unable to write to %s" and changes nothing.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

  // Puts the whole file on disk at once: a new file beside the old one (same
  // mode and, where permitted, owner), flushed, then renamed over it. A link is
  // followed and its target replaced (a dangling link: its target created). A
  // file without write permission is not replaced. Raises NorvaneError "Unable to write to %s"
  // (%s = path()) on any failure; the old file then stays as it was and no
  // temporary file is left.
  void Save() const;

 private:
  struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n", or empty for a last line without one
  };
  struct Place {
    std::optional<size_t> keyLine;     // the line holding the key
    std::optional<size_t> sectionEnd;  // where a new key of the section goes
  };

  Place Find(const std::string& section, const std::string& key) const;
  void InsertLine(size_t at, std::string text);
  [[noreturn]] void RaiseWriteError() const;

  std::string path_;
  std::vector<Line> lines_;
  std::string newLineEnd_ = "\n";
  bool readable_ = true;
  std::string problem_;
};

}  // namespace norvane
