#include "desktop/pages/apply_settings.h"

#include "settings/check_settings.h"
#include "settings/settings_store.h"
#include "settings/user_prefs_file.h"

namespace norvane {

bool ApplySettings(Engine& engine, const SettingsForm& form, TIniRec& settings, const RuntimePaths& paths,
                   UserMessages& messages, const std::function<void(TIniRec&)>& takeWindowPosition) {
  // Checked aside: the engine reads settings live, and a refused record must never act.
  TIniRec fresh = settings;
  form.FormToSettings(fresh);
  if (takeWindowPosition) takeWindowPosition(fresh);
  if (!CheckSettings(fresh, messages)) return false;
  // Stopped first, so no message is handled with half-applied settings.
  engine.StopMonitor();
  settings = fresh;
  SaveSettings(settings, paths);
  if (form.MemoUnlocked() && NamesUserPrefsFile(settings.UserPrefs))
    WriteUserPrefs(settings.UserPrefs, form.MemoText());
  engine.StartMonitor();
  // StartMonitor checks again and may have refused: only a running watcher is "applied".
  if (!engine.monitorActive()) return false;
  engine.setStatusLine(kSettingsApplied);
  return true;
}

}  // namespace norvane
