#pragma once

// Reloading the settings of a running engine from the INI file (SIGHUP in the
// console and service runs).

#include <string>

#include "processing/loop/engine.h"
#include "settings/ini_rec.h"
#include "settings/runtime_paths.h"

namespace norvane {

// Reads the INI file into a new record and checks it first: when the file cannot be
// read or the check fails, nothing changes and the text says why, naming each failed
// item. Otherwise stops the watcher, takes the new record into settings (the one the
// engine reads) and starts the watcher again; empty text. The debug flag stays as
// the run started. Raises NorvaneError with the watcher's activation error; the
// watcher then stays stopped. Main thread.
std::string ReloadSettings(Engine& engine, TIniRec& settings, const RuntimePaths& paths);

}  // namespace norvane
