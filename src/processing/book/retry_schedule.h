#pragma once

#include <QObject>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "processing/ledger/ledger.h"

class QTimer;

namespace norvane {

// Messages whose scan failed, each waiting for its next try: the pause grows with the failures
// (1, 5 and 30 minutes, then hourly). Main thread; nothing raises.
class RetrySchedule final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxFailures = kMaxFailedScans;  // then the message is left as it is

  explicit RetrySchedule(QObject* parent = nullptr);
  ~RetrySchedule() override;

  // failures: how many times in a row the scan of path has failed, from 1; file: the file whose
  // scan failed, when known.
  void schedule(const std::string& path, int failures, std::optional<FileIdentity> file = std::nullopt);
  // True while path waits for its retry after a failed scan of file.
  bool waits(const std::string& path, const FileIdentity& file) const;
  // Every waiting message is due at once (the classifier works again); returns their paths.
  std::vector<std::string> dueNow();
  void clear();
  bool empty() const { return waiting_.empty(); }

  // For tests: the pauses after the first, second, ... failure; the last one repeats.
  void setPauses(std::vector<std::chrono::milliseconds> pauses) { pauses_ = std::move(pauses); }

 signals:
  void due(const std::string& path);

 private:
  void fire(const std::string& path);

  std::vector<std::chrono::milliseconds> pauses_;
  struct Waiting {
    std::unique_ptr<QTimer> timer;
    std::optional<FileIdentity> file;
  };
  std::map<std::string, Waiting> waiting_;
};

}  // namespace norvane
