#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace norvane {

class Engine;

// "Progress: Q queued, D done, R/s, about T to drain": the rate is that of the last interval;
// the time is unknown at a rate of 0. Cannot fail; any thread.
std::string ProgressText(std::size_t queued, std::uint64_t done, double perSecond);

// Says ProgressText through say at every interval while the engine's queue is not empty, for long
// catch-ups on a terminal. done counts the messages handled since the run began. Main thread.
class ProgressLine final : public QObject {
  Q_OBJECT

 public:
  ProgressLine(const Engine& engine, std::function<void(const std::string&)> say, QObject* parent = nullptr);
  // For tests: a shorter interval than a minute.
  void setInterval(std::chrono::milliseconds interval) { timer_.setInterval(interval); }

 private:
  void tick();

  const Engine& engine_;
  std::function<void(const std::string&)> say_;
  QTimer timer_;
  std::uint64_t done_ = 0;
  std::uint64_t doneAtLastTick_ = 0;
};

}  // namespace norvane
