#pragma once

#include <cstdio>

#include "settings/user_messages.h"

namespace norvane {

// Message boxes of a run on a terminal: each text goes to standard error and the
// caller goes on as if OK was pressed. Never raises; main thread.
class StandardErrorMessages final : public UserMessages {
 public:
  void showMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void showError(const std::string& text) override { std::fprintf(stderr, "Error: %s\n", text.c_str()); }
};

}  // namespace norvane
