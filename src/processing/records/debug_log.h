#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tools/append_episode.h"
#include "tools/clock.h"

namespace norvane {

// The debug log: one tagged line per traced step while DebugMode is on.
// Tags start with a blank. Off, it neither builds text nor touches the disk. Main thread.
class DebugLog {
 public:
  DebugLog(bool enabled, std::string file, const Clock& clock)
      : enabled_(enabled), file_(std::move(file)), clock_(clock) {}

  bool enabled() const { return enabled_; }
  void write(std::string_view tag, std::string_view detail = {}) const;
  // Told when appends to the file start failing and when they work again.
  void setWarningHandler(std::function<void(const std::string&)> handler) { warn_ = std::move(handler); }

 private:
  bool enabled_;
  std::string file_;
  const Clock& clock_;
  std::function<void(const std::string&)> warn_;
  mutable AppendEpisode episode_;
};

}  // namespace norvane
