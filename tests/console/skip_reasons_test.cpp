// Each kind of skip gives its own reason on the console line.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "console_fixture.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using SkipReasons = test::ConsoleFixture;

TEST_F(SkipReasons, TheConsoleLineSaysWhyAMessageWasSkipped) {
  std::filesystem::create_directories(home.file("inbox"));
  writeIni("inbox", "MaxMessageSize=1\n");
  ASSERT_TRUE(start("inbox")) << errors;
  // The link points to an existing regular file outside the inbox, so its reason must come from
  // the link itself and not from what it leads to.
  const std::string target = home.write("elsewhere.txt", "not a message\n");
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* reason;
  } cases[] = {
      {"big.msg", [&](const std::string& p) { home.write("inbox/big.msg", std::string(2048, 'x')); (void)p; },
       "Message skipped due file size"},
      {"link.msg", [&](const std::string& p) { ::symlink(target.c_str(), p.c_str()); }, "Not a regular file."},
      {"fifo.msg", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); }, "Not a regular file."},
  };
  for (const auto& c : cases) {
    const std::string path = home.file(std::string("inbox/") + c.name);
    c.make(path);
    // Output arrives in pieces and piles up over the cases, so each poll appends what has come and
    // looks for this path with its tab.
    ASSERT_TRUE(test::WaitFor([&] {
      printed += program.readAllStandardOutput().toStdString();
      return printed.find(path + "\t") != std::string::npos;
    })) << c.name;
    const size_t line = printed.find(path + "\t");
    // Cut at the line end, because two cases share a reason and must not pass on each other's
    // line. Without a newline yet, substr takes all that is left.
    const std::string rest = printed.substr(line, printed.find('\n', line) - line);
    EXPECT_NE(rest.find(c.reason), std::string::npos) << c.name << ": " << rest;
  }
}

}  // namespace
}  // namespace norvane
