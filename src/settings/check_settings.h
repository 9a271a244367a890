#pragma once

// The check that decides whether the directory watcher may start.

#include <string>

#include "settings/ini_rec.h"
#include "settings/user_messages.h"

namespace norvane {

// One item ("- Directory to monitor" ...) followed by CR LF for each key of the settings
// table whose value is out of its range or fails its test, in the table's order; empty
// when every key passes. Looks at the file system, no more. Any thread.
std::string SettingsProblems(const TIniRec& rec);

// True when SettingsProblems is empty; otherwise shows the list in one message
// and returns False. Main thread.
bool CheckSettings(const TIniRec& rec, UserMessages& messages);

}  // namespace norvane
