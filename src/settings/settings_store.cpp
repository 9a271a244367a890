#include "settings/settings_store.h"

#include "settings/ini_file.h"
#include "settings/setting_value.h"
#include "settings/settings_table.h"

namespace norvane {
namespace {

void Write(IniFile& ini, SettingGroup group, const TIniRec& rec) {
  for (const SettingRow& row : SettingsTable()) {
    if (row.group != group) continue;
    // A value loaded as unreadable keeps the file's text; the check has refused it anyway.
    if (const std::optional<std::string> text = ValueText(row, rec)) ini.WriteString(row.section, row.key, *text);
  }
}

}  // namespace

std::string IniPath(const RuntimePaths& paths) { return paths.AppDir + "norvane.ini"; }

std::string LoadSettings(TIniRec& rec, const RuntimePaths& paths) {
  const IniFile ini(IniPath(paths));
  for (const SettingRow& row : SettingsTable()) TakeValue(row, ini.ReadValue(row.section, row.key), paths, rec);
  return ini.problem();
}

void SaveSettings(const TIniRec& rec, const RuntimePaths& paths) {
  IniFile ini(IniPath(paths));
  Write(ini, SettingGroup::Saved, rec);
  ini.Save();
}

void SaveFormPosition(const TIniRec& rec, const RuntimePaths& paths) {
  IniFile ini(IniPath(paths));
  Write(ini, SettingGroup::FormPosition, rec);
  ini.Save();
}

void SaveFormLayout(const TIniRec& rec, const RuntimePaths& paths) {
  IniFile ini(IniPath(paths));
  Write(ini, SettingGroup::FormPosition, rec);
  // Widths the user never set stay out of the file, so the grid keeps sizing itself.
  if (!rec.ActivityColumns.empty()) Write(ini, SettingGroup::FormColumns, rec);
  ini.Save();
}

}  // namespace norvane
