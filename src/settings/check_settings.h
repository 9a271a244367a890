#pragma once

// The check that decides whether the directory watcher may start.

#include <string>

#include "settings/ini_rec.h"
#include "settings/user_messages.h"

namespace norvane {

// One item ("- Directory to monitor" ...) followed by CR LF for each failed test,
// in a fixed order; empty when every test passes. Looks at the file system, no more.
std::string SettingsProblems(const TIniRec& rec);

// True when SettingsProblems is empty; otherwise shows the list in one message
// and returns False. Main thread.
bool CheckSettings(const TIniRec& rec, UserMessages& messages);

}  // namespace norvane
