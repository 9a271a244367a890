/*
 * Works out where the own spamd keeps its Bayes database when root starts it and scans run under
 * another account. OwnSpamdBayesPath takes the home from OwnSpamdScanHome, then looks for a
 * bayes_path line in the preferences text and in the site's .cf files; a hit, or no usable home,
 * gives the empty string. The .cf files are read through ReadPreferencesFile.
 */
#include "processing/spamd/own_spamd_account.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "tools/text_utils.h"
#include "tools/unique_fd.h"
#include "tools/whole_file.h"

namespace norvane {

namespace {
bool NamesBayesPath(std::string_view preferences) {
  for (std::string_view rest = preferences; !rest.empty();) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = TrimBlanks(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // The length and blank tests demand the whole word: "bayes_path /x" and a bare "bayes_path"
    // (10 characters) count, "bayes_path_old" and "# bayes_path" do not.
    if (line.starts_with("bayes_path") && (line.size() == 10 || line[10] == ' ' || line[10] == '\t')) return true;
  }
  return false;
}

bool SiteNamesBayesPath(const std::string& dir) {
  std::error_code error;
  // Never throws: a site directory that cannot be read names nothing.
  for (std::filesystem::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
    if (entry->path().extension() != ".cf") continue;
    const std::optional<std::string> text = ReadPreferencesFile(entry->path().string());
    if (text && NamesBayesPath(*text)) return true;
  }
  return false;
}

std::string LookUpScanHome() {
  if (::geteuid() != 0) return {};
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it knows no limit; 16384 bytes then serve.
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwnam_r(kSpamdAccount, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
    return {};
  return found->pw_dir;
}
}  // namespace

std::optional<std::string> ReadPreferencesFile(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) {
    // fstat succeeded and left no error behind, so the errno promised to callers is set by hand.
    errno = EINVAL;
    return std::nullopt;
  }
  return ReadAllFrom(fd.get());
}


// The daemon's command is planned again at every scan: the account database, which may be a
// network service, is asked once.
std::string OwnSpamdScanHome() {
  // An empty answer is kept as well: an account created later is noticed only after a restart.
  static const std::string home = LookUpScanHome();
  return home;
}

std::string OwnSpamdBayesPath(std::string_view preferences, const std::string& siteConfigDir) {
  const std::string home = OwnSpamdScanHome();
  // A home of "/" or none is no place for anyone's data.
  if (home.empty() || home == "/" || home.front() != '/') return {};
  if (NamesBayesPath(preferences) || SiteNamesBayesPath(siteConfigDir)) return {};
  return home + "/.spamassassin/bayes";
}

}  // namespace norvane
