#pragma once

// What the window says while Exit waits for the scans in hand.

#include <QString>
#include <chrono>
#include <cstddef>

namespace norvane {

// Pure; any thread.
struct ExitWait {
  size_t scans = 0;                      // classifier runs still under way
  std::chrono::milliseconds longest{0};  // the longest the wait may take; 0: not bounded

  // For the status line: how many, how long at most, and how to end them now.
  QString StatusLine() const;
  // Added to the window's caption, so that the task bar says it too.
  QString CaptionNote() const;
};

}  // namespace norvane
