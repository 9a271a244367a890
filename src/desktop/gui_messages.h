#pragma once

// Message boxes of a desktop run and the program's general error report.

#include <string>

#include "settings/user_messages.h"

namespace norvane {

// The text the general error report shows: a full stop is added when the last
// character's code is above the full stop's (so "...file" gets one, "...)." not).
// Pure; any thread.
std::string ErrorReportText(std::string text);

// Modal boxes titled with the application's title and an OK button; each returns
// when the box is closed. Main thread, with a display. Nothing fails.
class GuiMessages final : public UserMessages {
 public:
  void showMessage(const std::string& text) override;
  void showError(const std::string& text) override;
};

}  // namespace norvane
