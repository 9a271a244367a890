#include "processing/records/run_counters.h"

#include <algorithm>
#include <cmath>

namespace norvane {

void Count(RunCounters& counters, Tally tally) {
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

int SpamMeterPercent(int32_t SpamCount, int32_t ProcessedCount) {
  if (ProcessedCount <= 0) return 0;
  const long double share = static_cast<long double>(SpamCount) / ProcessedCount * 100;
  // A gauge ignores values outside its range, so a count out of step must not freeze it.
  return std::clamp(static_cast<int>(std::nearbyint(share)), 0, 100);
}

}  // namespace norvane
