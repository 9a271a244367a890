/*
 * Keeps running counts of what the engine reports through its signals and writes them out as
 * metrics text for a scraper. The constructor hooks the signals up, and each one raises counters
 * that begin empty with this object. Rendering puts these next to figures read from the engine at
 * that moment, so one text mixes totals since the ledger was made with counts since start.
 * Per-user tallies pass through a ranking step that bounds how many users get their own lines. The
 * engine is held by reference and must outlive this object.
 */
#include "metrics/engine_metrics.h"

#include <QDateTime>
#include <algorithm>
#include <cinttypes>
#include <vector>

#include "metrics/exposition_number.h"
#include "processing/loop/engine.h"

namespace norvane {

namespace {
std::string Number(double value) { return ExpositionNumber(value); }

// Whole counts take this overload and keep all their digits. Other integer types must be cast
// first: a signed argument converts equally well to double and to uint64, so the call would be
// ambiguous.
std::string Number(std::uint64_t value) { return std::to_string(value); }

// The HELP and TYPE lines go out once per metric, ahead of its samples, even when no sample
// follows.
std::string Family(const char* name, const char* type, const char* help) {
  return std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

// The name already carries any labels in braces.
std::string Sample(const std::string& name, const std::string& value) { return name + ' ' + value + '\n'; }

// One sample per user and kind, the users with the most by name; the rest summed as "other".
template <size_t N>
std::string UserSamples(const std::map<std::string, std::array<std::uint64_t, N>>& users, const char* metric,
                        const char* label, const std::array<const char*, N>& kinds) {
  using Tally = std::array<std::uint64_t, N>;
  using Entry = std::pair<std::string, Tally>;
  // The map hands its users over in name order, and the stable sort below keeps that order among
  // equal totals.
  std::vector<Entry> ranked(users.begin(), users.end());
  const auto total = [](const Tally& t) {
    std::uint64_t sum = 0;
    for (const std::uint64_t count : t) sum += count;
    return sum;
  };
  // The most first; a tie goes by name, so the named set does not flicker between scrapes.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [&](const Entry& a, const Entry& b) { return total(a.second) > total(b.second); });
  // The tail is summed kind by kind before resize drops it. Were two users named, tallies {5,1},
  // {3,0}, {1,1}, {0,1} would give "other" {1,2}. With no more users than the limit, there is no
  // "other" entry.
  if (ranked.size() > EngineMetrics::kNamedUsers) {
    Tally rest{};
    for (size_t i = EngineMetrics::kNamedUsers; i < ranked.size(); ++i)
      for (size_t k = 0; k < N; ++k) rest[k] += ranked[i].second[k];
    ranked.resize(EngineMetrics::kNamedUsers);
    ranked.push_back({"other", rest});
  }
  std::string text;
  for (const auto& [user, tally] : ranked)
    for (size_t k = 0; k < N; ++k)
      text += Sample(std::string(metric) + "{user=\"" + user + "\"," + label + "=\"" + kinds[k] + "\"}",
                     Number(tally[k]));
  return text;
}
}  // namespace

EngineMetrics::EngineMetrics(const Engine& engine, QObject* parent) : QObject(parent), engine_(engine) {
  connect(&engine, &Engine::scanFinished, this, &EngineMetrics::scanDone);
  connect(&engine, &Engine::warning, this, [this] { ++warnings_; });
  // The verdict's numeric value is the index into the user's tally, so it must stay below 4 and
  // match the order of the labels in render. A user's first message creates a zeroed tally.
  connect(&engine, &Engine::userMessageHandled, this,
          [this](const std::string& user, LedgerVerdict verdict) { ++users_[user][static_cast<size_t>(verdict)]; });
  // Index 0 is spam and 1 any other lesson, the order render names them in. Messages without a
  // user are left out of these tallies.
  connect(&engine.learning(), &Learning::learned, this, [this](const AnalysedMessage& message, Lesson lesson) {
    if (!message.User.empty()) ++learnedByUser_[message.User][lesson == Lesson::Spam ? 0 : 1];
  });
}

void EngineMetrics::scanDone(std::int64_t tookNs, bool failed) {
  const double seconds = static_cast<double>(tookNs) / 1e9;
  // Buckets are cumulative: a run counts in every bucket whose limit it does not exceed. With
  // limits of 1 and 5, a run of 0.5 s raises both and one of 3 s only the second. A run longer
  // than all limits shows up only in scans_.
  for (size_t i = 0; i < kBuckets.size(); ++i)
    if (seconds <= kBuckets[i]) ++bucketCounts_[i];
  ++scans_;
  scanSeconds_ += seconds;
  // A failed run has already been counted in the buckets, the run count and the time sum, so
  // failures are a subset of the runs.
  if (failed) ++classifierFailures_;
  lastScanAt_ = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000;
}

std::string EngineMetrics::render() const {
  const RunCounters& totals = engine_.faces().totals;
  // A negative total is written as 0; cast directly, -1 would come out as 18446744073709551615.
  const auto count = [](std::int64_t value) { return Number(static_cast<std::uint64_t>(value < 0 ? 0 : value)); };
  std::string text = Family("norvane_up", "gauge", "1 while Norvane answers.") + Sample("norvane_up", "1");
  text += Family("norvane_messages_processed_total", "counter", "Messages handled since the ledger was made.") +
          Sample("norvane_messages_processed_total", count(totals.ProcessedCount));
  text += Family("norvane_messages_total", "counter", "Messages handled since the ledger was made, by verdict.");
  text += Sample("norvane_messages_total{verdict=\"spam\"}", count(totals.SpamCount));
  text += Sample("norvane_messages_total{verdict=\"ham\"}", count(totals.NonSpamCount));
  text += Sample("norvane_messages_total{verdict=\"skipped\"}", count(totals.SkippedCount));
  text += Family("norvane_spam_ignored_total", "counter", "Spam left as it was by the spam action, since the ledger was made.") +
          Sample("norvane_spam_ignored_total", count(totals.IgnoredCount));
  text += Family("norvane_restores_total", "counter", "Kept originals given back by a restore, since the ledger was made.") +
          Sample("norvane_restores_total", Number(static_cast<std::uint64_t>(engine_.book().restores())));
  const LearnedTotals& learned = engine_.learning().totals();
  text += Family("norvane_learned_total", "counter", "Messages learned from users' moves since the ledger was made.");
  text += Sample("norvane_learned_total{class=\"spam\"}", Number(static_cast<std::uint64_t>(learned.spam)));
  text += Sample("norvane_learned_total{class=\"ham\"}", Number(static_cast<std::uint64_t>(learned.ham)));
  text += Family("norvane_queue_length", "gauge", "Messages waiting or in hand.") +
          Sample("norvane_queue_length", Number(static_cast<std::uint64_t>(engine_.queueLength())));
  text += Family("norvane_scans_in_flight", "gauge", "Classifier runs under way.") +
          Sample("norvane_scans_in_flight", Number(static_cast<std::uint64_t>(engine_.scansInFlight())));
  text += Family("norvane_scan_duration_seconds", "histogram", "Time of each classifier run since start.");
  // The stored counts are cumulative already, so they are written without adding them up.
  for (size_t i = 0; i < kBuckets.size(); ++i)
    text += Sample("norvane_scan_duration_seconds_bucket{le=\"" + Number(kBuckets[i]) + "\"}", Number(bucketCounts_[i]));
  // The +Inf bucket holds every run and must equal the _count sample, so both come from scans_.
  text += Sample("norvane_scan_duration_seconds_bucket{le=\"+Inf\"}", Number(scans_));
  text += Sample("norvane_scan_duration_seconds_sum", Number(scanSeconds_));
  text += Sample("norvane_scan_duration_seconds_count", Number(scans_));
  text += Family("norvane_classifier_failures_total", "counter", "Classifier runs that failed since start.") +
          Sample("norvane_classifier_failures_total", Number(classifierFailures_));
  text += Family("norvane_watcher_warnings_total", "counter", "Warnings of the engine and its watcher since start.") +
          Sample("norvane_watcher_warnings_total", Number(warnings_));
  text += Family("norvane_last_scan_timestamp_seconds", "gauge", "When the last classifier run ended; 0 before one.") +
          Sample("norvane_last_scan_timestamp_seconds", Number(lastScanAt_));
  // These labels follow the numeric order of the verdicts; reordering either side alone would put
  // counts under the wrong label.
  text += Family("norvane_user_messages_total", "counter", "Messages of each user since start, by verdict.") +
          UserSamples<4>(users_, "norvane_user_messages_total", "verdict", {"spam", "ham", "skipped", "failed"});
  text += Family("norvane_user_learned_total", "counter", "Messages of each user learned from their moves since start.") +
          UserSamples<2>(learnedByUser_, "norvane_user_learned_total", "class", {"spam", "ham"});
  return text;
}

}  // namespace norvane
