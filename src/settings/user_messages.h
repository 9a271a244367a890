#pragma once

#include <string>

namespace norvane {

// The seam in front of modal message boxes. A desktop run shows a box and
// returns when it is closed; a run without a display writes the text to the
// journal or standard error and returns at once. Main thread.
class UserMessages {
 public:
  virtual ~UserMessages() = default;
  virtual void showMessage(const std::string& text) = 0;  // information, OK button
  virtual void showError(const std::string& text) = 0;    // error icon, OK button
};

}  // namespace norvane
