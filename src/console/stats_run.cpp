#include "console/stats_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "processing/learning/lesson_book.h"
#include "processing/ledger/file_identity.h"
#include "tools/norvane_error.h"

namespace norvane {

namespace {
std::string DayText(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

std::string Columns(const std::string& label, const std::string& spam, const std::string& ham,
                    const std::string& skipped, const std::string& failed, const std::string& total) {
  char line[160];
  std::snprintf(line, sizeof line, "%-10s %8s %8s %8s %8s %8s\n", label.c_str(), spam.c_str(), ham.c_str(),
                skipped.c_str(), failed.c_str(), total.c_str());
  return line;
}

std::string Row(const std::string& label, const VerdictCounts& counts) {
  using std::to_string;
  return Columns(label, to_string(counts.spam), to_string(counts.ham), to_string(counts.skipped),
                 to_string(counts.failed), to_string(counts.total()));
}
}  // namespace

std::string StatsText(Ledger& ledger, int days, std::int64_t nowMs) {
  const RunCounters totals = ledger.totals();
  // Ignored spam is spam too: the spam action left it as it was.
  std::string text = "Since the ledger was made: " + std::to_string(totals.ProcessedCount) + " processed, " +
                     std::to_string(totals.SpamCount) + " spam (" + std::to_string(totals.IgnoredCount) +
                     " of them ignored), " + std::to_string(totals.NonSpamCount) + " not spam, " +
                     std::to_string(totals.SkippedCount) + " skipped.\n";
  const LearnedTotals learned = ReadLearnedTotals(ledger);
  text += "Learned from users' moves: " + std::to_string(learned.spam) + " as spam, " + std::to_string(learned.ham) +
          " as ham.\n\n";
  text += Columns("Day", "Spam", "Ham", "Skipped", "Failed", "Total");
  VerdictCounts period;
  for (const HistoryBucket& day : ledger.history(HistoryStep::Day, days, nowMs)) {
    text += Row(DayText(day.startMs), day.counts);
    period.add(day.counts);
  }
  return text + Row("Total", period);
}

int RunStats(const std::string& ledgerFile, int days, std::FILE* out, std::FILE* err) {
  struct stat st {};
  if (::stat(ledgerFile.c_str(), &st) != 0 && errno == ENOENT) {
    std::fprintf(err, "No message ledger at %s: Norvane has not handled a message with this home yet.\n",
                 ledgerFile.c_str());
    return 1;
  }
  // SQLite opens whatever stands under these names, and the open of a FIFO would wait for ever.
  for (const char* part : {"", "-wal", "-shm"}) {
    const std::string file = ledgerFile + part;
    if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      std::fprintf(err, "The message ledger %s is not a regular file; it was not read.\n", file.c_str());
      return 1;
    }
  }
  try {
    Ledger ledger(ledgerFile, LedgerAccess::ReadOnly);
    std::fputs(StatsText(ledger, days, WallClockNs() / 1000000).c_str(), out);
    return 0;
  } catch (const NorvaneError& error) {
    std::fprintf(err, "%s\n", error.what());
    return 1;
  }
}

}  // namespace norvane
