#pragma once

#include <QObject>
#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace norvane {

class Engine;

// What the engine did, in the Prometheus text format: the message totals since the ledger was
// made, the queue, the scans in flight and their durations, classifier failures, watcher warnings,
// the time of the last scan, and the messages and lessons of each user since start (the users with
// the most by name, the rest together as "other", so a server of many users stays a few series).
// Counts from the engine's signals; main thread; nothing raises.
class EngineMetrics final : public QObject {
  Q_OBJECT

 public:
  // Upper bounds of the scan duration buckets, in seconds; +Inf follows.
  static constexpr std::array<double, 10> kBuckets = {0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60, 120};
  // Users shown by name; the others are summed under "other".
  static constexpr size_t kNamedUsers = 20;

  explicit EngineMetrics(const Engine& engine, QObject* parent = nullptr);

  std::string render() const;

 private:
  // Messages by LedgerVerdict.
  using VerdictTally = std::array<std::uint64_t, 4>;
  // Lessons learned: spam, ham.
  using LessonTally = std::array<std::uint64_t, 2>;

  void scanDone(std::int64_t tookNs, bool failed);

  const Engine& engine_;
  std::array<std::uint64_t, kBuckets.size()> bucketCounts_{};
  std::uint64_t scans_ = 0;
  double scanSeconds_ = 0;
  std::uint64_t classifierFailures_ = 0;
  std::uint64_t warnings_ = 0;
  double lastScanAt_ = 0;  // seconds since the epoch; 0 before the first scan
  std::map<std::string, VerdictTally> users_;
  std::map<std::string, LessonTally> learnedByUser_;
};

}  // namespace norvane
