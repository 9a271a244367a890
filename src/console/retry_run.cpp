/*
 * Sends the given-up messages back by one call on the ledger, after checking that its file may be
 * opened, and reports the count.
 */
#include "console/retry_run.h"

#include "console/ledger_file_check.h"
#include "processing/ledger/ledger.h"
#include "tools/norvane_error.h"

namespace norvane {

int RunRetry(const std::string& ledgerFile, std::FILE* out, std::FILE* err) {
  if (const std::string trouble = LedgerFileTrouble(ledgerFile); !trouble.empty()) {
    std::fprintf(err, "%s\n", trouble.c_str());
    return 1;
  }
  try {
    Ledger ledger(ledgerFile);
    const int sent = ledger.sendBack();
    // Only 1 takes the singular; 0 prints "0 messages given up on are sent back" and still counts
    // as success.
    const bool one = sent == 1;
    std::fprintf(
        out, "%d message%s given up on %s sent back: a running Norvane scans %s within 10 s, else its next start.\n",
        sent, one ? "" : "s", one ? "is" : "are", one ? "it" : "them");
    return 0;
  } catch (const NorvaneError& error) {
    std::fprintf(err, "%s\n", error.what());
    return 1;
  }
}

}  // namespace norvane
