#pragma once

#include <cstdint>

namespace norvane {

// The counters of the current run: 0 at every start, raised by one, never stored.
// The engine owns them; the steps only say which one an outcome raises.
struct RunCounters {
  std::int64_t ProcessedCount = 0;
  std::int64_t SkippedCount = 0;
  std::int64_t SpamCount = 0;
  std::int64_t NonSpamCount = 0;
  std::int64_t IgnoredCount = 0;
};

// Counter by counter: what a step added, and adding it to other counters. Cannot fail; any thread.
RunCounters operator-(const RunCounters& after, const RunCounters& before);
RunCounters& operator+=(RunCounters& to, const RunCounters& delta);

// The counter that one step's outcome raises (None: no counter).
enum class Tally { None, Skipped, Ignored, Spam, NonSpam };

// Cannot fail; any thread.
void Count(RunCounters& counters, Tally tally);

// The "Spam meter": the share of spam among the processed messages in percent, rounded to the
// nearest integer with a tie going to the even one; 0 before anything was processed. Any thread.
int SpamMeterPercent(std::int64_t SpamCount, std::int64_t ProcessedCount);

}  // namespace norvane
