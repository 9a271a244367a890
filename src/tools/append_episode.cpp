/*
 * Reports only changes between working and failing writes: failing_ holds the last state, so ten
 * failures after a success give one message and nine empty strings.
 */
#include "tools/append_episode.h"

#include <cerrno>
#include <cstring>

namespace norvane {

std::string AppendEpisode::outcome(const std::string& file, bool written, int error) {
  if (written == !failing_) return {};
  failing_ = !written;
  if (written) return file + " is written again.";
  const std::string why = error == EAGAIN ? "locked by another process" : std::strerror(error);
  return "Cannot write to " + file + ": " + why + "; its lines are lost until it can be written again.";
}

}  // namespace norvane
