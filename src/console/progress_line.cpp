/*
 * Counts handled messages and, at each timer tick, turns the growth since the last tick into a
 * rate and an estimate of the time left. It needs a running event loop, as the timer drives it.
 */
#include "console/progress_line.h"

#include <cmath>
#include <cstdio>

#include "processing/loop/engine.h"

namespace norvane {

namespace {
std::string DurationText(double seconds) {
  // Rounded up, so 0.2 shows as "1 s" and 59.5 becomes 60, shown as "1 min 0 s".
  const auto whole = static_cast<std::uint64_t>(std::ceil(seconds));
  if (whole < 60) return std::to_string(whole) + " s";
  if (whole < 3600) return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
  return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}
}  // namespace

std::string ProgressText(std::size_t queued, std::uint64_t done, double perSecond) {
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f/s", perSecond);
  // The test also keeps the division away from a zero rate. 90 queued at 1.5/s gives 60 s, "about
  // 1 min 0 s to drain".
  const std::string drain = perSecond > 0 ? "about " + DurationText(static_cast<double>(queued) / perSecond) + " to drain"
                                          : "time to drain unknown";
  return "Progress: " + std::to_string(queued) + " queued, " + std::to_string(done) + " done, " + rate + ", " + drain;
}

ProgressLine::ProgressLine(const Engine& engine, std::function<void(const std::string&)> say, QObject* parent)
    : QObject(parent), engine_(engine), say_(std::move(say)) {
  connect(&engine, &Engine::messageProcessed, this, [this] { ++done_; });
  connect(&timer_, &QTimer::timeout, this, &ProgressLine::tick);
  timer_.setInterval(std::chrono::minutes(1));
  timer_.start();
}

void ProgressLine::tick() {
  const std::uint64_t handled = done_ - doneAtLastTick_;
  // Moved on before the early return, so messages of a silent interval are not counted into the
  // next rate.
  doneAtLastTick_ = done_;
  if (engine_.queueLength() == 0) return;
  // Read from the timer, so the rate stays per second after setInterval.
  const double seconds = std::chrono::duration<double>(timer_.intervalAsDuration()).count();
  say_(ProgressText(engine_.queueLength(), done_, static_cast<double>(handled) / seconds));
}

}  // namespace norvane
