/*
 * Builds the list of failed settings from the settings table and shows it in one message, so the
 * user sees all problems at once.
 */
#include "settings/check_settings.h"

#include "settings/setting_value.h"
#include "settings/settings_table.h"

namespace norvane {

std::string SettingsProblems(const TIniRec& rec) {
  std::string list;
  for (const SettingRow& row : SettingsTable()) {
    // A row with a null problem text is skipped before its value is tested.
    if (row.problem && !ValuePasses(row, rec)) list += std::string(row.problem) + "\r\n";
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
