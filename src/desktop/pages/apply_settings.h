#pragma once

// "Apply settings": the only way page edits reach the running system and the INI file.

#include <functional>

#include "desktop/pages/settings_form.h"
#include "processing/loop/engine.h"
#include "settings/ini_rec.h"
#include "settings/runtime_paths.h"
#include "settings/user_messages.h"

namespace norvane {

// What the status line (and the pages beside their Apply buttons) say after an Apply.
inline constexpr char kSettingsApplied[] = "Settings have been saved and applied.";

// Checks the pages (and, through takeWindowPosition, the window's position) as the record
// they would make; when the check passes, stops the watcher, takes that record into settings,
// saves the INI file, writes the memo back to UserPrefs when it has been unlocked and that file
// exists, starts the watcher and sets the status line; true when the settings were applied and
// the watcher runs on them. Invalid settings: the check's message, false, and nothing changes:
// the settings in force stay for the scans in hand and after, the watcher as it was. Raises
// NorvaneError "Unable to write to %s", "Cannot create file %s" or the watcher's activation
// error; the watcher then stays stopped. Main thread.
bool ApplySettings(Engine& engine, const SettingsForm& form, TIniRec& settings, const RuntimePaths& paths,
                   UserMessages& messages, const std::function<void(TIniRec&)>& takeWindowPosition);

}  // namespace norvane
