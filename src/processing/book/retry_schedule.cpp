#include "processing/book/retry_schedule.h"

#include <QTimer>
#include <algorithm>

namespace norvane {

using namespace std::chrono_literals;

RetrySchedule::RetrySchedule(QObject* parent) : QObject(parent), pauses_{1min, 5min, 30min, 60min} {}

RetrySchedule::~RetrySchedule() = default;

void RetrySchedule::schedule(const std::string& path, int failures, std::optional<FileIdentity> file) {
  const size_t index = std::min(static_cast<size_t>(std::max(failures, 1) - 1), pauses_.size() - 1);
  auto timer = std::make_unique<QTimer>();
  timer->setSingleShot(true);
  timer->setInterval(pauses_[index]);
  connect(timer.get(), &QTimer::timeout, this, [this, path] { fire(path); });
  timer->start();
  waiting_[path] = {std::move(timer), file};
}

bool RetrySchedule::waits(const std::string& path, const FileIdentity& file) const {
  const auto found = waiting_.find(path);
  return found != waiting_.end() && found->second.file && found->second.file->sameFile(file);
}

std::vector<std::string> RetrySchedule::dueNow() {
  std::vector<std::string> paths;
  // A copy of the name: fire() drops the entry that holds it before it is passed on.
  while (!waiting_.empty()) {
    paths.push_back(waiting_.begin()->first);
    fire(paths.back());
  }
  return paths;
}

void RetrySchedule::clear() { waiting_.clear(); }

void RetrySchedule::fire(const std::string& path) {
  const auto found = waiting_.find(path);
  if (found == waiting_.end()) return;
  // The timer may be the one whose signal runs now: it goes once the event loop is back.
  found->second.timer.release()->deleteLater();
  waiting_.erase(found);
  emit due(path);
}

}  // namespace norvane
