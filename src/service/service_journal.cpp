/*
 * Sends messages to journald with a priority and an identifier, or to standard error when that
 * fails. The public functions and the message class differ only in the priority they pass on.
 */
#include "service/service_journal.h"

#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdio>

namespace norvane {

namespace {

// sd_journal_send reports success when journald is not there at all.
bool JournalReachable() { return ::access("/run/systemd/journal/socket", F_OK) == 0; }

void WriteJournalEntry(int priority, const std::string& identifier, const std::string& text) {
  // The socket is tested first because a send without journald would look like a success. The
  // texts go in as values of %s, so a percent sign in them stays literal, and nullptr ends the
  // list.
  if (JournalReachable() && sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%i", priority, "SYSLOG_IDENTIFIER=%s",
                                            identifier.c_str(), nullptr) >= 0)
    return;
  std::fprintf(stderr, "%s: %s\n", identifier.c_str(), text.c_str());
  std::fflush(stderr);
}

}  // namespace

void WriteJournalError(const std::string& identifier, const std::string& text) {
  WriteJournalEntry(LOG_ERR, identifier, text);
}

void WriteJournalWarning(const std::string& identifier, const std::string& text) {
  WriteJournalEntry(LOG_WARNING, identifier, text);
}

void JournalMessages::showMessage(const std::string& text) { WriteJournalEntry(LOG_INFO, identifier_, text); }

void JournalMessages::showError(const std::string& text) { WriteJournalEntry(LOG_ERR, identifier_, text); }

}  // namespace norvane
