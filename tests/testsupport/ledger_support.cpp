#include "testsupport/ledger_support.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace norvane::test {

void RecordHandled(Ledger& ledger, std::int64_t inode, LedgerVerdict verdict, std::int64_t atMs) {
  LedgerEntry entry;
  entry.handled = {1, inode, 42, inode, inode};
  entry.left = entry.handled;
  entry.path = "/store/" + std::to_string(inode) + ".msg";
  entry.handledAtMs = atMs;
  entry.verdict = verdict;
  RunCounters delta;
  if (verdict != LedgerVerdict::Failed) delta.ProcessedCount = 1;
  if (verdict == LedgerVerdict::Spam) delta.SpamCount = 1;
  if (verdict == LedgerVerdict::Ham) delta.NonSpamCount = 1;
  if (verdict == LedgerVerdict::Skipped) delta.SkippedCount = 1;
  ledger.record(entry, delta);
}

void UseUtc() {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

}  // namespace norvane::test
