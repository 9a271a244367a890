/*
 * Loads and checks a copy of the settings, then swaps it in between a stop and a start of the
 * monitor.
 */
#include "run/settings_reload.h"

#include "settings/check_settings.h"
#include "settings/settings_store.h"

namespace norvane {

std::string ReloadSettings(Engine& engine, TIniRec& settings, const RuntimePaths& paths) {
  const std::string keep = "; the settings in force stay.";
  TIniRec fresh = settings;
  const std::string unread = LoadSettings(fresh, paths);
  if (!unread.empty()) return "Settings not reloaded: " + unread + keep;
  std::string items = SettingsProblems(fresh);
  if (!items.empty()) {
    for (size_t crlf; (crlf = items.find("\r\n")) != std::string::npos;) items.replace(crlf, 2, " ");
    // Each line end is now one blank, so "A\r\nB\r\n" has become "A B " and the cut takes off the
    // trailing blank.
    return "Settings not reloaded, please check the settings: " + items.substr(0, items.size() - 1) + keep;
  }
  // Stopped first, so no message is handled with half-taken settings.
  engine.StopMonitor();
  settings = fresh;
  engine.StartMonitor();
  return {};
}

}  // namespace norvane
