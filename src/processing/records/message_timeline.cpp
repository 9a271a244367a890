#include "processing/records/message_timeline.h"

#include <algorithm>
#include <cstdio>

namespace norvane {

namespace {

// Entries that never reach an action (a second report of a handled file, a message given back
// to its writer) are dropped when they are this old, looked for each time the entries double.
constexpr std::int64_t kStaleNs = std::int64_t{3600} * 1000 * 1000 * 1000;

size_t Index(MessageTimeline::Stage stage) { return static_cast<size_t>(stage); }

}  // namespace

MessageTimeline::Nanos MessageTimeline::Now() {
  const Nanos now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return now == 0 ? 1 : now;
}

void MessageTimeline::stampQueued(const std::string& path) {
  const Nanos now = Now();
  // A second entry of a message in hand keeps the first one's times.
  if (messages_.count(path)) return;
  if (messages_.size() >= nextSweep_) forgetStale(now);
  Stamps& stamps = messages_[path];
  stamps.fill(0);
  stamps[Index(Stage::Arrival)] = arrival_.first == path ? arrival_.second : now;
  stamps[Index(Stage::Queued)] = now;
  arrival_ = {};
}

void MessageTimeline::stampLaunched(const std::string& path, const std::string& outputPath) {
  const auto found = messages_.find(path);
  if (found == messages_.end()) return;
  Stamps& stamps = found->second;
  // A scan started again (a held file, a daemon's death) is timed from its last start.
  for (size_t stage = Index(Stage::Launched); stage < kStages; ++stage) stamps[stage] = 0;
  stamps[Index(Stage::Launched)] = Now();
  // The output file of the earlier try is no longer this message's.
  std::erase_if(scans_, [&path](const auto& scan) { return scan.second == path; });
  scans_[outputPath] = path;
}

void MessageTimeline::stampScan(const std::string& outputPath, Stage stage) {
  const auto scan = scans_.find(outputPath);
  if (scan == scans_.end()) return;
  const auto found = messages_.find(scan->second);
  if (found != messages_.end()) found->second[Index(stage)] = Now();
}

void MessageTimeline::write(const std::string& path) {
  const auto found = messages_.find(path);
  if (found == messages_.end()) return;
  Stamps stamps = found->second;
  stamps[Index(Stage::Applied)] = Now();
  messages_.erase(found);
  std::erase_if(scans_, [&path](const auto& scan) { return scan.second == path; });

  std::string line;
  for (size_t stage = 0; stage < kStages; ++stage) {
    if (stamps[stage] == 0) continue;
    char number[32];
    std::snprintf(number, sizeof number, " %.3f",
                  static_cast<double>(stamps[stage] - stamps[Index(Stage::Arrival)]) / 1e6);
    if (!line.empty()) line += ' ';
    line.append(kStageNames[stage]).append(number);
  }
  debug_.write(" Timeline: ", line + " ms: " + path);
}

void MessageTimeline::forgetStale(Nanos now) {
  std::erase_if(messages_, [now](const auto& entry) { return now - entry.second[Index(Stage::Queued)] > kStaleNs; });
  nextSweep_ = std::max(kFirstSweep, 2 * messages_.size());
}

}  // namespace norvane
