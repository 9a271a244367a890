#pragma once

#include "processing/debug_log.h"
#include "settings/ini_rec.h"
#include "settings/runtime_paths.h"
#include "tools/clock.h"

namespace norvane {

// What every processing step reads and raises: the settings record with the
// run's counters, the runtime paths, the debug log and the clock. Main thread.
struct ProcessingContext {
  TIniRec& settings;
  const RuntimePaths& paths;
  const DebugLog& debug;
  const Clock& clock;
};

}  // namespace norvane
