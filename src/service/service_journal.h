#pragma once

// The journal in place of message boxes and of the error log of a run without a display.

#include <string>

#include "settings/user_messages.h"

namespace norvane {

// Writes one error entry (priority err) under the identifier; when the journal cannot
// be reached the entry goes to standard error instead, so it is never lost silently.
// Never raises; any thread.
void WriteJournalError(const std::string& identifier, const std::string& text);

// The same with priority warning: the warnings of the engine and of the settings file.
void WriteJournalWarning(const std::string& identifier, const std::string& text);

// Message boxes of a service run: each text becomes a journal entry (information or
// error priority) under the identifier, and the caller goes on as if OK was pressed.
// Never raises; main thread.
class JournalMessages final : public UserMessages {
 public:
  explicit JournalMessages(std::string identifier) : identifier_(std::move(identifier)) {}
  void showMessage(const std::string& text) override;
  void showError(const std::string& text) override;

 private:
  std::string identifier_;
};

}  // namespace norvane
