#include "processing/verdict/analyse_result.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "processing/verdict/spam_actions.h"
#include "processing/verdict/verdict_header.h"
#include "tools/norvane_error.h"

namespace norvane {

namespace {
// lstat: a link in the output's place exists too, and the header scan refuses to follow it.
bool OutputExists(const std::string& outputFile) {
  struct stat st {};
  if (::lstat(outputFile.c_str(), &st) == 0) return true;
  if (errno != ENOENT && errno != ENOTDIR) RaiseSystemError(errno);
  return false;
}

Verdict Judge(ProcessingContext& ctx, const std::string& MessagePath, const ScanOutcome& outcome,
              const std::string& outputFile, const MessageFile* scanned) {
  if (outcome.kind == ScanOutcome::Kind::Failed) {
    ::unlink(outputFile.c_str());
    return {Tally::Skipped, outcome.failureText, {}, {}, true};
  }
  // A run that skipped the message knows why.
  if (outcome.kind == ScanOutcome::Kind::NotRun && !outcome.failureText.empty())
    return {Tally::Skipped, outcome.failureText, {}};
  // Without a scan of this message any output file there belongs to another message.
  if (outcome.kind == ScanOutcome::Kind::NotRun || !scanned || !OutputExists(outputFile))
    return {Tally::Skipped, "No SpamAssassin output file found.", {}, {}, outcome.kind == ScanOutcome::Kind::Completed};

  const VerdictHeader header = ReadVerdictHeader(outputFile);
  // Output without a whole header block and its status line is not a verdict, whatever the exit.
  if (const char* noVerdict = NoVerdictReason(header)) {
    ::unlink(outputFile.c_str());
    return {Tally::Skipped, noVerdict, {}, {}, true};
  }
  Verdict verdict;
  if (header.SpamFlag) {
    verdict.tally = Tally::Spam;
    verdict.text = DoSpamAction(ctx, *scanned, outputFile, header.PointsText, &verdict.reason);
    // The ledger refused: nothing was done, and the message is tried again as after a failed scan.
    if (ctx.ownFiles && ctx.ownFiles->refused()) return {Tally::Skipped, verdict.text, {}, {}, true};
  } else {
    verdict.tally = Tally::NonSpam;
    verdict.text = "Non spam message.";
    if (::unlink(outputFile.c_str()) != 0) {
      verdict.reason = SystemReasonText("delete", outputFile, errno);
      verdict.text = "Error deleting temp file!";
    }
  }
  verdict.record = AnalysedMessage{MessagePath, header.PointsText, verdict.text, header.From, header.To, header.Subject};
  return verdict;
}
}  // namespace

LedgerVerdict LedgerKindOf(const Verdict& verdict) {
  if (verdict.failed) return LedgerVerdict::Failed;
  if (!verdict.record) return LedgerVerdict::Skipped;
  return verdict.tally == Tally::Spam ? LedgerVerdict::Spam : LedgerVerdict::Ham;
}

bool HoldsVerdict(const std::string& outputFile) {
  try {
    return NoVerdictReason(ReadVerdictHeader(outputFile)) == nullptr;
  } catch (const NorvaneError&) {
    return false;
  }
}

Verdict AnalyseResult(ProcessingContext& ctx, const std::string& MessagePath, const ScanOutcome& outcome,
                      const std::string& outputFile, const MessageFile* scanned) {
  ctx.debug.write(" Analysis message: ", MessagePath);
  Verdict verdict = Judge(ctx, MessagePath, outcome, outputFile, scanned);
  ctx.debug.write(" Analysis result: ", verdict.reason.empty() ? verdict.text : verdict.text + " " + verdict.reason);
  return verdict;
}

}  // namespace norvane
