#pragma once

// The settings record and its file AppDir + "norvane.ini": sections "settings",
// "spamassassin" (the saved settings) and "form" (the window position).

#include <string>

#include "settings/ini_rec.h"
#include "settings/runtime_paths.h"

namespace norvane {

// AppDir + "norvane.ini".
std::string IniPath(const RuntimePaths& paths);

// Fills the settings and the window position from the file, every key of the settings
// table: a missing key with its default (built from AppDir, LogDir and TempDir); a text
// that cannot be read with the default or, as the key's row says, as unreadable for the
// check to refuse. The counters are left as they are. Never fails: a file that is there
// but cannot be read (not a regular file, larger than 1 MiB, no access) gives every default
// and the returned warning, which is empty otherwise. Main thread.
std::string LoadSettings(TIniRec& rec, const RuntimePaths& paths);

// Writes every key of "settings" and "spamassassin" in one replacement of the file (a
// value loaded as unreadable keeps its text); never the window position. Raises
// NorvaneError "Unable to write to %s" and then leaves the file as it was. Main thread.
void SaveSettings(const TIniRec& rec, const RuntimePaths& paths);

// Writes FormTop and FormLeft of "form", nothing else. Fails as SaveSettings. Main thread.
void SaveFormPosition(const TIniRec& rec, const RuntimePaths& paths);

// Writes the window's keys of "form": FormTop, FormLeft and, when the record holds
// any, ActivityColumns. Fails as SaveSettings. Main thread.
void SaveFormLayout(const TIniRec& rec, const RuntimePaths& paths);

}  // namespace norvane
