#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "processing/records/debug_log.h"

namespace norvane {

// Where one message's time goes between its arrival and its applied action: each stage stamps
// the moment it is reached, and the applied action writes one debug-log line with every stage in
// milliseconds after the arrival (" Timeline: arrival 0.000 queued 0.041 ... applied 52.310 ms: <path>").
// Off with the debug log: then every stamp returns at once. Never fails. Main thread.
class MessageTimeline {
 public:
  enum class Stage { Arrival, Queued, Launched, Connected, Answered, Applied };
  static constexpr size_t kStages = 6;
  static constexpr const char* kStageNames[kStages] = {"arrival",   "queued",   "launched",
                                                       "connected", "answered", "applied"};

  explicit MessageTimeline(const DebugLog& debug) : debug_(debug) {}

  // The watcher reported path, or the catch-up found it; the queue's stamp takes it.
  void arrived(const std::string& path) {
    if (debug_.enabled()) arrival_ = {path, Now()};
  }
  // A message queued without an arrival (a retry, an import) counts from here.
  void queued(const std::string& path) {
    if (debug_.enabled()) stampQueued(path);
  }
  // Its scan was handed to the classifier, which writes to outputPath until it answers.
  void launched(const std::string& path, const std::string& outputPath) {
    if (debug_.enabled()) stampLaunched(path, outputPath);
  }
  // spamd: the connection of the scan writing to outputPath is open.
  void connected(const std::string& outputPath) {
    if (debug_.enabled()) stampScan(outputPath, Stage::Connected);
  }
  // The classifier's answer for outputPath is read.
  void answered(const std::string& outputPath) {
    if (debug_.enabled()) stampScan(outputPath, Stage::Answered);
  }
  // The action on path is done and recorded: its line is written and the message forgotten.
  void applied(const std::string& path) {
    if (debug_.enabled()) write(path);
  }

 private:
  using Nanos = std::int64_t;  // on the steady clock; 0: the stage was not reached
  using Stamps = std::array<Nanos, kStages>;

  static Nanos Now();
  void stampQueued(const std::string& path);
  void stampLaunched(const std::string& path, const std::string& outputPath);
  void stampScan(const std::string& outputPath, Stage stage);
  void write(const std::string& path);
  void forgetStale(Nanos now);

  static constexpr size_t kFirstSweep = 4096;

  const DebugLog& debug_;
  size_t nextSweep_ = kFirstSweep;
  std::pair<std::string, Nanos> arrival_;
  std::unordered_map<std::string, Stamps> messages_;  // by path
  // Output file -> the path of the message whose scan writes it: one entry per scan slot at most.
  std::unordered_map<std::string, std::string> scans_;
};

}  // namespace norvane
