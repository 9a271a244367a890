#pragma once

#include <optional>
#include <string>

#include "processing/ledger/ledger.h"
#include "processing/processing_context.h"
#include "processing/records/analysed_message.h"
#include "processing/records/run_counters.h"
#include "processing/scan/classifier.h"
#include "store/message_file.h"

namespace norvane {

// What the analysis of one message came to: the counter it raises (Spam, NonSpam, or
// Skipped when the scan failed or left no output), the result text, the entry for
// the records (none without a verdict), the system's reason when a file step failed, and
// whether it is final. Only a verdict and a skip the administrator can see (too large, not a
// regular file, gone) are final; anything else leaves the message as it was, to be tried again.
struct Verdict {
  Tally tally = Tally::None;
  std::string text;
  std::optional<AnalysedMessage> record;
  std::string reason{};
  bool failed = false;
};

// How the ledger keeps the verdict: spam, ham, a final skip, or a failure to be tried again.
// Cannot fail; any thread.
LedgerVerdict LedgerKindOf(const Verdict& verdict);

// True when outputFile holds a verdict's header block; false also when it cannot be read. Main thread.
bool HoldsVerdict(const std::string& outputFile);

// Reads SpamAssassin's verdict for the message from outputFile and carries out the spam action on
// scanned, the file that was scanned (none when the scan did not run). A failed scan, and output
// without a complete header block holding an "X-Spam-Status:" line ("SpamAssassin output has no
// complete header block.", "SpamAssassin output has no X-Spam-Status line."), leave the message
// untouched and have no record; a message the run skipped keeps the run's reason as its result
// text. The debug log's result line carries the reason of a failed
// file step. Raises NorvaneError when outputFile exists but cannot be read. Main thread.
Verdict AnalyseResult(ProcessingContext& ctx, const std::string& MessagePath, const ScanOutcome& outcome,
                      const std::string& outputFile, const MessageFile* scanned);

}  // namespace norvane
