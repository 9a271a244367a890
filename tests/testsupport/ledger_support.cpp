/*
 * Feeds the ledger made-up entries, without any scan, and fixes the process's time zone.
 */
#include "testsupport/ledger_support.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace norvane::test {

void RecordHandled(Ledger& ledger, std::int64_t inode, LedgerVerdict verdict, std::int64_t atMs,
                   const std::string& user) {
  LedgerEntry entry;
  // The inode fills three of the five fields and names the path, so different inodes give
  // different messages.
  entry.handled = {1, inode, 42, inode, inode};
  entry.left = entry.handled;
  entry.path = "/store/" + std::to_string(inode) + ".msg";
  entry.handledAtMs = atMs;
  entry.verdict = verdict;
  entry.user = user;
  ledger.record(entry, TotalsOf(verdict, false));
}

void UseUtc() {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

}  // namespace norvane::test
