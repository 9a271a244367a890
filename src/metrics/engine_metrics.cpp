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

std::string Number(std::uint64_t value) { return std::to_string(value); }

std::string Family(const char* name, const char* type, const char* help) {
  return std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

std::string Sample(const std::string& name, const std::string& value) { return name + ' ' + value + '\n'; }
}  // namespace

EngineMetrics::EngineMetrics(const Engine& engine, QObject* parent) : QObject(parent), engine_(engine) {
  connect(&engine, &Engine::scanFinished, this, &EngineMetrics::scanDone);
  connect(&engine, &Engine::warning, this, [this] { ++warnings_; });
  connect(&engine, &Engine::userMessageHandled, this,
          [this](const std::string& user, LedgerVerdict verdict) { ++users_[user][static_cast<size_t>(verdict)]; });
}

std::string EngineMetrics::userSamples() const {
  using Entry = std::pair<std::string, VerdictTally>;
  std::vector<Entry> ranked(users_.begin(), users_.end());
  const auto total = [](const VerdictTally& t) { return t[0] + t[1] + t[2] + t[3]; };
  // The most messages first; a tie goes by name, so the named set does not flicker between scrapes.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [&](const Entry& a, const Entry& b) { return total(a.second) > total(b.second); });
  if (ranked.size() > kNamedUsers) {
    VerdictTally rest{};
    for (size_t i = kNamedUsers; i < ranked.size(); ++i)
      for (size_t v = 0; v < rest.size(); ++v) rest[v] += ranked[i].second[v];
    ranked.resize(kNamedUsers);
    ranked.push_back({"other", rest});
  }
  static constexpr const char* kVerdicts[] = {"spam", "ham", "skipped", "failed"};
  std::string text;
  for (const auto& [user, tally] : ranked)
    for (size_t v = 0; v < tally.size(); ++v)
      text += Sample("norvane_user_messages_total{user=\"" + user + "\",verdict=\"" + kVerdicts[v] + "\"}",
                     Number(tally[v]));
  return text;
}

void EngineMetrics::scanDone(std::int64_t tookNs, bool failed) {
  const double seconds = static_cast<double>(tookNs) / 1e9;
  for (size_t i = 0; i < kBuckets.size(); ++i)
    if (seconds <= kBuckets[i]) ++bucketCounts_[i];
  ++scans_;
  scanSeconds_ += seconds;
  if (failed) ++classifierFailures_;
  lastScanAt_ = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000;
}

std::string EngineMetrics::render() const {
  const RunCounters& totals = engine_.faces().totals;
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
  for (size_t i = 0; i < kBuckets.size(); ++i)
    text += Sample("norvane_scan_duration_seconds_bucket{le=\"" + Number(kBuckets[i]) + "\"}", Number(bucketCounts_[i]));
  text += Sample("norvane_scan_duration_seconds_bucket{le=\"+Inf\"}", Number(scans_));
  text += Sample("norvane_scan_duration_seconds_sum", Number(scanSeconds_));
  text += Sample("norvane_scan_duration_seconds_count", Number(scans_));
  text += Family("norvane_classifier_failures_total", "counter", "Classifier runs that failed since start.") +
          Sample("norvane_classifier_failures_total", Number(classifierFailures_));
  text += Family("norvane_watcher_warnings_total", "counter", "Warnings of the engine and its watcher since start.") +
          Sample("norvane_watcher_warnings_total", Number(warnings_));
  text += Family("norvane_last_scan_timestamp_seconds", "gauge", "When the last classifier run ended; 0 before one.") +
          Sample("norvane_last_scan_timestamp_seconds", Number(lastScanAt_));
  text += Family("norvane_user_messages_total", "counter", "Messages of each user since start, by verdict.") +
          userSamples();
  return text;
}

}  // namespace norvane
