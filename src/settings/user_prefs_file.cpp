/*
 * Reads and replaces a preferences file as a whole, raising an error that names the path when
 * either fails. The separate test of the path lets a caller ask beforehand without opening the
 * file.
 */
#include "settings/user_prefs_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/norvane_error.h"
#include "tools/unique_fd.h"
#include "tools/whole_file.h"

namespace norvane {

bool NamesUserPrefsFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ReadUserPrefs(const std::string& path) {
  const auto fail = [&] { return NorvaneError("Cannot open file " + path); };
  // O_NONBLOCK: should a FIFO take the file's place after the check, opening it does not hang.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  // Tests the opened descriptor, not the path, so the answer holds for the very file that is read
  // next.
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw fail();
  std::optional<std::string> bytes = ReadAllFrom(fd.get());
  if (!bytes) throw fail();
  return std::move(*bytes);
}

void WriteUserPrefs(const std::string& path, std::string_view text) {
  if (!ReplaceFileContents(path, text)) throw NorvaneError("Cannot create file " + path);
}

}  // namespace norvane
