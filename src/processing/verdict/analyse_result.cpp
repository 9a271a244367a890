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

std::string Judge(ProcessingContext& ctx, ActivityLog& records, const std::string& MessagePath,
                  const ScanOutcome& outcome, const std::string& outputFile) {
  TIniRec& settings = ctx.settings;
  if (outcome.kind == ScanOutcome::Kind::Failed) {
    ::unlink(outputFile.c_str());
    ++settings.SkippedCount;
    return outcome.failureText;
  }
  // Without a scan of this message any output file there belongs to another message.
  if (outcome.kind == ScanOutcome::Kind::NotRun || !OutputExists(outputFile)) {
    ++settings.SkippedCount;
    return "No SpamAssassin output file found.";
  }

  const VerdictHeader header = ReadVerdictHeader(outputFile);
  std::string result;
  if (header.SpamFlag) {
    result = DoSpamAction(ctx, MessagePath, outputFile, header.PointsText);
    ++settings.SpamCount;
  } else {
    result = ::unlink(outputFile.c_str()) == 0 ? "Non spam message." : "Error deleting temp file!";
    ++settings.NonSpamCount;
  }
  records.record({MessagePath, header.PointsText, result, header.From, header.To, header.Subject});
  return result;
}
}  // namespace

std::string AnalyseResult(ProcessingContext& ctx, ActivityLog& records, const std::string& MessagePath,
                          const ScanOutcome& outcome, const std::string& outputFile) {
  ctx.debug.write(" Analysis message: ", MessagePath);
  const std::string result = Judge(ctx, records, MessagePath, outcome, outputFile);
  ctx.debug.write(" Analysis result: ", result);
  return result;
}

}  // namespace norvane
