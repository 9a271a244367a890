/*
 * Arithmetic on the run's counters: one is raised by outcome, two snapshots are subtracted to get
 * what a step added, and two counts become a gauge value.
 */
#include "processing/records/run_counters.h"

#include <algorithm>
#include <cmath>

namespace norvane {

void Count(RunCounters& counters, Tally tally) {
  // No tally raises ProcessedCount, so counting an outcome leaves the meter's divisor alone.
  switch (tally) {
    case Tally::None:
      return;
    case Tally::Skipped:
      ++counters.SkippedCount;
      return;
    case Tally::Ignored:
      ++counters.IgnoredCount;
      return;
    case Tally::Spam:
      ++counters.SpamCount;
      return;
    case Tally::NonSpam:
      ++counters.NonSpamCount;
      return;
  }
}

RunCounters operator-(const RunCounters& after, const RunCounters& before) {
  // The values go in by position, so their order must follow the fields of RunCounters.
  return {after.ProcessedCount - before.ProcessedCount, after.SkippedCount - before.SkippedCount,
          after.SpamCount - before.SpamCount, after.NonSpamCount - before.NonSpamCount,
          after.IgnoredCount - before.IgnoredCount};
}

RunCounters& operator+=(RunCounters& to, const RunCounters& delta) {
  to.ProcessedCount += delta.ProcessedCount;
  to.SkippedCount += delta.SkippedCount;
  to.SpamCount += delta.SpamCount;
  to.NonSpamCount += delta.NonSpamCount;
  to.IgnoredCount += delta.IgnoredCount;
  return to;
}

int SpamMeterPercent(std::int64_t SpamCount, std::int64_t ProcessedCount) {
  if (ProcessedCount <= 0) return 0;
  // 1 of 8 is 12.5 and gives 12; 3 of 8 is 37.5 and gives 38.
  const long double share = static_cast<long double>(SpamCount) / ProcessedCount * 100;
  // A gauge ignores values outside its range, so a count out of step must not freeze it.
  return std::clamp(static_cast<int>(std::nearbyint(share)), 0, 100);
}

}  // namespace norvane
