#include "settings/check_settings.h"

#include <sys/stat.h>

#include <string_view>

#include "settings/spamd_host_list.h"
#include "tools/paths.h"

namespace norvane {
namespace {

bool IsExistingFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The extension test compares the text after a file name's last dot, so only one
// dot, at the start, and no '/' can ever match: ".msg" yes; "msg", ".d/msg" and ".msg.gz" no.
bool IsMatchableExtension(const std::string& name) {
  return name.starts_with('.') && name.rfind('.') == 0 && name.find('/') == std::string::npos;
}

}  // namespace

std::string SettingsProblems(const TIniRec& rec) {
  const bool useSpamd = !rec.SpamdHosts.empty();
  const struct {
    bool passes;
    const char* item;
  } tests[] = {
      {IsDirectory(rec.DirToMonitor), "- Directory to monitor"},
      {rec.StoreLayout == kFilesLayout || UsesMaildir(rec), "- Store layout"},
      // Maildirs name their messages by place, not by extension.
      {UsesMaildir(rec) || IsMatchableExtension(rec.MessageExtention), "- Message extension"},
      {rec.MaxMessageSize >= 1, "- Maximum message size"},
      {rec.SpamAction >= kMarkAction && rec.SpamAction <= kMoveAction, "- Spam action"},
      {rec.SpamAction != kMoveAction || IsDirectory(rec.MoveDir), "- Message move directory"},
      {rec.LogFile.find('/') != std::string::npos, "- Log file location"},
      {useSpamd || IsExistingFile(rec.ExePath), "- SpamAssassin executable location"},
      {useSpamd || IsDirectory(rec.ConfigDir), "- SpamAssassin config directory"},
      {IsExistingFile(rec.UserPrefs), "- SpamAssassin user preference file"},
      {!useSpamd || IsSpamdHostList(rec.SpamdHosts), "- Spamd hosts"},
      {rec.ParallelScans >= 1 && rec.ParallelScans <= kMaxParallelScans, "- Parallel scans"},
      {rec.ScanTimeout >= 0 && rec.ScanTimeout <= kMaxScanTimeout, "- Scan timeout"},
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
