#pragma once

// One file's appends seen as episodes: the warning when they start failing and
// the line when they work again, never one per line.

#include <string>

namespace norvane {

class AppendEpisode {
 public:
  // Takes the outcome of one append to file (error: its errno when it failed). The
  // text to warn with on the first failure of an episode ("Cannot write to %s: %s")
  // and on the first success after one ("%s is written again."); empty otherwise.
  // Cannot fail; the thread of the appends.
  std::string outcome(const std::string& file, bool written, int error);

 private:
  bool failing_ = false;
};

}  // namespace norvane
