#include "settings/check_settings.h"

#include <sys/stat.h>

#include <charconv>
#include <string_view>

namespace norvane {
namespace {

bool IsExistingDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsExistingFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A dot with no '/' after the last one: ".msg" yes, "msg" and ".d/msg" no.
bool HasExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && name.find('/', dot) == std::string::npos;
}

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "host:port" (port 1 to 65535) or an absolute socket path.
bool IsSpamdHost(std::string_view item) {
  if (item.starts_with('/')) return true;
  const size_t colon = item.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view host = item.substr(0, colon);
  if (host.find_first_of(" \t/") != std::string_view::npos) return false;
  const std::string_view port = item.substr(colon + 1);
  unsigned number = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  return !port.empty() && error == std::errc() && end == port.data() + port.size() && number >= 1 && number <= 65535;
}

// Comma-separated items, blanks around each ignored; every item must be a host.
bool IsSpamdHostList(std::string_view list) {
  for (;;) {
    const size_t comma = list.find(',');
    if (!IsSpamdHost(TrimBlanks(list.substr(0, comma)))) return false;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

std::string SettingsProblems(const TIniRec& rec) {
  const bool useSpamd = !rec.SpamdHosts.empty();
  const struct {
    bool passes;
    const char* item;
  } tests[] = {
      {IsExistingDirectory(rec.DirToMonitor), "- Directory to monitor"},
      {HasExtension(rec.MessageExtention), "- Message extension"},
      {rec.SpamAction != 4 || IsExistingDirectory(rec.MoveDir), "- Message move directory"},
      {rec.LogFile.find('/') != std::string::npos, "- Log file location"},
      {useSpamd || IsExistingFile(rec.ExePath), "- SpamAssassin executable location"},
      {useSpamd || IsExistingDirectory(rec.ConfigDir), "- SpamAssassin config directory"},
      {IsExistingFile(rec.UserPrefs), "- SpamAssassin user preference file"},
      {!useSpamd || IsSpamdHostList(rec.SpamdHosts), "- Spamd hosts"},
      {rec.ParallelScans >= 1 && rec.ParallelScans <= 16, "- Parallel scans"},
      {rec.ScanTimeout >= 0, "- Scan timeout"},
  };
  std::string list;
  for (const auto& test : tests) {
    if (!test.passes) list += std::string(test.item) + "\r\n";
  }
  return list;
}

bool CheckSettings(const TIniRec& rec, UserMessages& messages) {
  const std::string problems = SettingsProblems(rec);
  if (problems.empty()) return true;
  messages.showMessage("Norvane settings are not correct (or not yet set), please check the settings:\r\n\r\n" +
                       problems);
  return false;
}

}  // namespace norvane
