/*
 * Checks which news a log writer gets as its appends fail and recover, by feeding a table of
 * outcomes to one object.
 */
#include "tools/append_episode.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace norvane {
namespace {

TEST(AppendEpisode, OneWarningPerFailingEpisodeAndOneLineWhenItWorksAgain) {
  const struct {
    bool written;
    int error;
    const char* news;
  } steps[] = {
      {true, 0, ""},
      {false, ENOENT, "Cannot write to /l/n.log: No such file or directory; its lines are lost until it can be written again."},
      {false, ENOENT, ""},
      {false, ENOSPC, ""},
      {true, 0, "/l/n.log is written again."},
      {true, 0, ""},
      {false, EAGAIN, "Cannot write to /l/n.log: locked by another process; its lines are lost until it can be written again."},
      {true, 0, "/l/n.log is written again."},
  };
  // One object takes all steps in order, because each expectation depends on those before: ENOSPC
  // stays silent only since ENOENT already opened the episode.
  AppendEpisode episode;
  int step = 0;
  for (const auto& s : steps) EXPECT_EQ(episode.outcome("/l/n.log", s.written, s.error), s.news) << "step " << step++;
}

}  // namespace
}  // namespace norvane
