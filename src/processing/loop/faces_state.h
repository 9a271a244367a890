#pragma once

#include <string>

#include "processing/records/run_counters.h"

namespace norvane {

enum class LedColour { Red, Lime, Yellow };

// What the window, the console, the service and the metrics show of the engine, handed out whole
// each time any part of it changes.
struct FacesState {
  bool monitorActive = false;  // from StartMonitor to StopMonitor, also while the watched directory is awaited
  LedColour led = LedColour::Red;
  std::string statusLine = "Idle.";
  std::string lastResult;
  RunCounters counters;  // this run's
  int spamMeter = 0;
  RunCounters totals;    // since the ledger was made
};

}  // namespace norvane
