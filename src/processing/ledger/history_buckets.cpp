/*
 * Cuts time into local hours or calendar days and tallies verdicts. Boundaries are truncated as
 * broken-down local time and converted back, so day steps follow clock changes instead of a fixed
 * length.
 */
#include "processing/ledger/history_buckets.h"

#include <ctime>

namespace norvane {

void VerdictCounts::add(std::string_view kind, std::int64_t count) {
  // A kind with no branch here is silently left out of the counts.
  if (kind == "spam") spam += count;
  else if (kind == "ham") ham += count;
  else if (kind == "skipped") skipped += count;
  else if (kind == "failed" || kind == "given up" || kind == "retry")
    failed += count;
  else if (kind == "learned")
    learned += count;
}

void VerdictCounts::add(const VerdictCounts& other) {
  spam += other.spam;
  ham += other.ham;
  skipped += other.skipped;
  failed += other.failed;
  learned += other.learned;
}

namespace {
std::tm LocalTime(std::int64_t ms) {
  // Rounds down before the epoch too: -1 ms gives -1000 / 1000 = -1, where plain division would
  // give 0.
  const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return local;
}

std::int64_t MsOf(std::tm local) {
  local.tm_isdst = -1;  // the C library works out whether summer time applies
  return static_cast<std::int64_t>(std::mktime(&local)) * 1000;
}
}  // namespace

std::int64_t BucketStartMs(HistoryStep step, std::int64_t atMs) {
  std::tm local = LocalTime(atMs);
  local.tm_min = 0;
  local.tm_sec = 0;
  if (step == HistoryStep::Day) local.tm_hour = 0;
  return MsOf(local);
}

std::int64_t NextBucketMs(HistoryStep step, std::int64_t startMs) {
  if (step == HistoryStep::Hour) return BucketStartMs(step, startMs + 3600 * 1000);
  std::tm local = LocalTime(startMs);
  // mktime normalises an overflowing day: January 32 becomes February 1.
  local.tm_mday += 1;
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  return MsOf(local);
}

std::vector<HistoryBucket> EmptyBuckets(HistoryStep step, int count, std::int64_t nowMs) {
  // A negative count would become a huge size in the cast, so it yields no buckets.
  std::vector<HistoryBucket> buckets(static_cast<size_t>(count > 0 ? count : 0));
  std::int64_t start = BucketStartMs(step, nowMs);
  // Filled from the newest back: three hours at 14:30 start at 14:00, 13:00, 12:00.
  for (auto bucket = buckets.rbegin(); bucket != buckets.rend(); ++bucket) {
    bucket->startMs = start;
    // The step before: its start is the start of a moment just before this one.
    start = BucketStartMs(step, start - 1);
  }
  return buckets;
}

}  // namespace norvane
