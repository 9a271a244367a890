#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace norvane {

// The steps of the history: local clock hours or local calendar days.
enum class HistoryStep { Hour, Day };

// Handled messages by the kind of their verdict.
struct VerdictCounts {
  std::int64_t spam = 0;
  std::int64_t ham = 0;
  std::int64_t skipped = 0;
  std::int64_t failed = 0;
  std::int64_t learned = 0;  // lessons of users' moves learned then: not messages handled

  std::int64_t total() const { return spam + ham + skipped + failed; }
  // Raises the count of the kind the ledger names "spam", "ham", "skipped", "failed" or "learned"
  // (a scan given up on or sent back for a retry is a failed one).
  void add(std::string_view kind, std::int64_t count = 1);
  void add(const VerdictCounts& other);
  bool operator==(const VerdictCounts&) const = default;
};

// The messages handled in one step, from its start (milliseconds since the epoch).
struct HistoryBucket {
  std::int64_t startMs = 0;
  VerdictCounts counts;
};

// Local time through the C library (TZ); a day is 23 or 25 hours long across a clock change.
// Cannot fail; any thread.
std::int64_t BucketStartMs(HistoryStep step, std::int64_t atMs);
std::int64_t NextBucketMs(HistoryStep step, std::int64_t startMs);
// count empty steps, oldest first, the last one holding nowMs.
std::vector<HistoryBucket> EmptyBuckets(HistoryStep step, int count, std::int64_t nowMs);

}  // namespace norvane
