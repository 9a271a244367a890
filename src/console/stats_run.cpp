/*
 * Turns a ledger into the plain text of the statistics and prints it. RunStats checks the file,
 * opens it read-only and prints what StatsText returns. StatsText writes the overall totals first,
 * then a table of days and, when asked, up to two tables per user. The days read for the first
 * table also set the period of the others, so the tables cover the same span.
 */
#include "console/stats_run.h"

#include <ctime>

#include "console/ledger_file_check.h"
#include "processing/learning/lesson_book.h"
#include "processing/ledger/file_identity.h"
#include "tools/norvane_error.h"

namespace norvane {

namespace {
// The day is that of the local time zone; the date's 10 characters and the terminator fit the 16
// bytes.
std::string DayText(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// A day fits the label's width; a user's name may be longer and then pushes its line on.
constexpr int kDayWidth = 10;
constexpr int kUserWidth = 30;

std::string Columns(const std::string& label, const std::string& spam, const std::string& ham,
                    const std::string& skipped, const std::string& failed, const std::string& total,
                    int width = kDayWidth) {
  // Five columns of a space and 8 characters, with the newline, make 46 characters. Wider numbers
  // push the line on; five of 11 digits still fit (61).
  char counts[64];
  std::snprintf(counts, sizeof counts, " %8s %8s %8s %8s %8s\n", spam.c_str(), ham.c_str(), skipped.c_str(),
                failed.c_str(), total.c_str());
  // Sizes are unsigned, so a label longer than width must be caught before the subtraction, which
  // would wrap round to a huge pad. "Total" in a width of 10 gets 5 spaces.
  const size_t pad = label.size() < static_cast<size_t>(width) ? width - label.size() : 0;
  return label + std::string(pad, ' ') + counts;
}

std::string LearnedColumns(const std::string& user, const std::string& spam, const std::string& ham) {
  char counts[64];
  // 12 characters, because the heading "Learned spam" is that long.
  std::snprintf(counts, sizeof counts, " %12s %12s\n", spam.c_str(), ham.c_str());
  const size_t width = kUserWidth;
  return user + std::string(user.size() < width ? width - user.size() : 0, ' ') + counts;
}

std::string Row(const std::string& label, const VerdictCounts& counts, int width = kDayWidth) {
  using std::to_string;
  return Columns(label, to_string(counts.spam), to_string(counts.ham), to_string(counts.skipped),
                 to_string(counts.failed), to_string(counts.total()), width);
}
}  // namespace

std::string StatsText(Ledger& ledger, int days, std::int64_t nowMs, bool users) {
  const RunCounters totals = ledger.totals();
  // Ignored spam is spam too: the spam action left it as it was.
  std::string text = "Since the ledger was made: " + std::to_string(totals.ProcessedCount) + " processed, " +
                     std::to_string(totals.SpamCount) + " spam (" + std::to_string(totals.IgnoredCount) +
                     " of them ignored), " + std::to_string(totals.NonSpamCount) + " not spam, " +
                     std::to_string(totals.SkippedCount) + " skipped.\n" +
                     "Restored: " + std::to_string(ledger.restores()) + " false positives given back.\n";
  const LearnedTotals learned = ReadLearnedTotals(ledger);
  text += "Learned from users' moves: " + std::to_string(learned.spam) + " as spam, " + std::to_string(learned.ham) +
          " as ham.\n\n";
  text += Columns("Day", "Spam", "Ham", "Skipped", "Failed", "Total");
  // Sums only the days listed, so it can be smaller than the ledger's totals above.
  VerdictCounts period;
  const std::vector<HistoryBucket> history = ledger.history(HistoryStep::Day, days, nowMs);
  for (const HistoryBucket& day : history) {
    text += Row(DayText(day.startMs), day.counts);
    period.add(day.counts);
  }
  text += Row("Total", period);
  // front() and back() below need at least one day.
  if (!users || history.empty()) return text;
  text += "\n" + Columns("User", "Spam", "Ham", "Skipped", "Failed", "Total", kUserWidth);
  // A local day can last 23 or 25 hours when the clocks change, so its end is not its start plus
  // 24 hours.
  const std::int64_t end = NextBucketMs(HistoryStep::Day, history.back().startMs);
  for (const UserCounts& user : ledger.users(history.front().startMs, end)) text += Row(user.user, user.counts, kUserWidth);
  const std::vector<UserLearned> learnedByUser = ReadLearnedByUser(ledger, history.front().startMs, end);
  if (learnedByUser.empty()) return text;
  text += "\n" + LearnedColumns("User", "Learned spam", "Learned ham");
  for (const UserLearned& user : learnedByUser)
    text += LearnedColumns(user.user, std::to_string(user.learned.spam), std::to_string(user.learned.ham));
  return text;
}

int RunStats(const std::string& ledgerFile, int days, bool users, std::FILE* out, std::FILE* err) {
  if (const std::string trouble = LedgerFileTrouble(ledgerFile); !trouble.empty()) {
    std::fprintf(err, "%s\n", trouble.c_str());
    return 1;
  }
  try {
    Ledger ledger(ledgerFile, LedgerAccess::ReadOnly);
    // The whole text is built before anything is printed, so a NorvaneError from the ledger leaves
    // nothing on out. WallClockNs is divided down to the milliseconds StatsText takes.
    std::fputs(StatsText(ledger, days, WallClockNs() / 1000000, users).c_str(), out);
    return 0;
  } catch (const NorvaneError& error) {
    std::fprintf(err, "%s\n", error.what());
    return 1;
  }
}

}  // namespace norvane
