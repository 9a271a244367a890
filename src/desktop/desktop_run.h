#pragma once

// The run with the window: one per home, the window shown and the monitor started
// at once, the program going on behind the tray icon until "Exit".

#include <memory>
#include <string>

#include "desktop/single_instance.h"
#include "desktop/window_dialogs.h"
#include "settings/app_paths.h"
#include "settings/user_messages.h"
#include "tools/clock.h"

namespace norvane {

class Engine;
class MetricsEndpoint;
class RunSetup;
class TMain;

// The parts of a desktop run. The single-instance guard comes first: a later copy for the
// same home has asked the first one to show itself and sets up nothing more. Raises NorvaneError
// when the run cannot be set up. Main thread, with a QApplication.
class DesktopRun {
 public:
  DesktopRun(const StartEnvironment& env, UserMessages& messages, WindowDialogs& dialogs);
  ~DesktopRun();

  TMain* window() const { return window_.get(); }  // null in a later copy
  Engine* engine() const { return engine_.get(); }  // null in a later copy
  // In a later copy: which process runs for the home, and that its window was brought forward.
  const std::string& laterCopyNote() const { return laterCopyNote_; }

 private:
  TKestOnlyOne guard_;
  std::unique_ptr<RunSetup> setup_;
  SystemClock clock_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<TMain> window_;  // goes first: the tray icon with it
  std::unique_ptr<MetricsEndpoint> metrics_;  // goes before the engine it reads
  std::string metricsOn_;                     // the address metrics_ serves; empty: none
  std::string laterCopyNote_;
};

// The whole desktop run inside an existing QApplication: 0 after "Exit" (once the messages
// in hand are done) and in a later copy (which says so on standard error), 1 when the run cannot be set up (reported in a message box).
int RunDesktop();

}  // namespace norvane
