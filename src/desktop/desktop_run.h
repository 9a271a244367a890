#pragma once

// The run with the window: one per user, the window shown and the monitor started
// at once, the program going on behind the tray icon until "Exit".

#include <memory>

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

// The parts of a desktop run. The single-instance guard comes first: a later copy has
// asked the first one to show itself and sets up nothing more. Raises NorvaneError
// when the run cannot be set up. Main thread, with a QApplication.
class DesktopRun {
 public:
  DesktopRun(const StartEnvironment& env, UserMessages& messages, WindowDialogs& dialogs);
  ~DesktopRun();

  TMain* window() const { return window_.get(); }  // null in a later copy
  Engine* engine() const { return engine_.get(); }  // null in a later copy

 private:
  TKestOnlyOne guard_;
  std::unique_ptr<RunSetup> setup_;
  SystemClock clock_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<TMain> window_;  // goes first: the tray icon with it
  std::unique_ptr<MetricsEndpoint> metrics_;  // goes before the engine it reads
};

// The whole desktop run inside an existing QApplication: 0 after "Exit" (once the messages
// in hand are done) and in a later copy, 1 when the run cannot be set up (reported in a message box).
int RunDesktop();

}  // namespace norvane
