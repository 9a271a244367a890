#include "processing/scan/option_words.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

struct WordsCase {
  const char* options;
  std::vector<std::string> words;
};

TEST(SplitOptionWords, SplitsLikeAShellWithoutExpanding) {
  const WordsCase cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"-L", {"-L"}},
      {" \t-a  -L\n--debug ", {"-a", "-L", "--debug"}},
      // quotes group and may join with their neighbours
      {"'a b' c", {"a b", "c"}},
      {"\"a b\"c", {"a bc"}},
      {"a' 'b", {"a b"}},
      {"'' \"\" x", {"", "", "x"}},
      // backslash outside quotes escapes anything; backslash-newline joins
      {"a\\ b \\'x", {"a b", "'x"}},
      {"a\\\nb", {"ab"}},
      // inside single quotes nothing is special
      {"'a\\b \"c\"'", {"a\\b \"c\""}},
      // inside double quotes a backslash escapes only $ ` \" \\ and newline
      {"\"a\\\"b \\$x \\\\ \\n\"", {"a\"b $x \\ \\n"}},
      // no expansion, no operators, no comments
      {"$HOME `id` *.cf ~/x #c", {"$HOME", "`id`", "*.cf", "~/x", "#c"}},
      {"--x=$(touch CANARY);rm|y&z>w", {"--x=$(touch", "CANARY);rm|y&z>w"}},
      // unterminated quotes and a trailing backslash: the rest is taken literally
      {"-a 'open x", {"-a", "open x"}},
      {"\"open 'x y", {"open 'x y"}},
      {"x\\", {"x\\"}},
      {"\"x\\", {"x\\"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitOptionWords(c.options), c.words) << "options: " << c.options;
}

}  // namespace
}  // namespace norvane
