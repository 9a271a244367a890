// Drains 1,000 queued messages through a trivial classifier and compares the rate
// with a plain shell loop running the same classifier on the same files; then
// measures the memory held by 100,000 queued entries and the cost of removing the
// head of a long queue. The ledger's part of the drain is printed as a share of the plain loop.
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench_engine.h"
#include "ledger_cost.h"

using namespace norvane;

namespace {

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double ShellLoopSeconds(const std::string& dir, const std::string& inbox, const std::string& script) {
  const std::string command =
      "cd '" + dir + "' && for f in " + inbox + "/*.msg; do '" + script + "' -c . -p prefs < \"$f\" > out.tmp; done";
  QElapsedTimer timer;
  timer.start();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "shell loop failed\n");
  return timer.nsecsElapsed() / 1e9;
}

// Fresh files each round: the ledger would take the same files again as handled.
std::vector<std::string> WriteMessages(const std::string& dir, int count) {
  std::filesystem::create_directories(dir);
  std::vector<std::string> messages;
  for (int i = 0; i < count; ++i) {
    messages.push_back(dir + "/" + std::to_string(i) + ".msg");
    std::ofstream(messages.back()) << "Subject: bench " << i << "\n\nhello\n";
  }
  return messages;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  constexpr int kMessages = 1000;
  bench::BenchHome home;
  const std::string script = home.path + "/classifier";
  // A verdict header and the message back: the least a scan must write to count as done.
  std::ofstream(script) << "#!/bin/sh\necho 'X-Spam-Status: No, hits=0.0 required=5.0'\ncat\n";
  ::chmod(script.c_str(), 0755);
  home.settings.ExePath = script;
  home.settings.ConfigDir = home.path;

  // Rounds alternate between the two, so a busy machine weighs on both alike.
  Engine engine(home.settings, home.paths, home.clock, home.messages);
  constexpr int kRounds = 5;
  std::vector<double> engineSeconds, shellSeconds, ratios;
  std::vector<std::string> messages;
  for (int round = 0; round < kRounds; ++round) {
    const std::string inbox = "inbox/r" + std::to_string(round);
    messages = WriteMessages(home.path + "/" + inbox, kMessages);
    engineSeconds.push_back(home.drain(engine, messages));
    shellSeconds.push_back(ShellLoopSeconds(home.path, inbox, script));
    ratios.push_back(engineSeconds.back() / shellSeconds.back());
  }
  const auto [fewest, most] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("drain %d messages, median of %d rounds: norvane %.1f msg/s, shell loop %.1f msg/s\n", kMessages,
              kRounds, kMessages / Median(engineSeconds), kMessages / Median(shellSeconds));
  // The drain above runs with the ledger on; its own part is measured alone, on the same disk.
  const double ledgerSeconds = bench::LedgerSecondsPerMessage(home.path + "/ledger-alone.db", kMessages);
  std::printf("ledger: %.3f ms per message = %.3f x the plain loop's time per message\n", ledgerSeconds * 1e3,
              ledgerSeconds * kMessages / Median(shellSeconds));
  std::printf("norvane's drain, ledger on, takes %.2f x the plain loop's time (rounds %.2f to %.2f; target <= 1.05)\n",
              Median(ratios), *fewest, *most);

  constexpr int kQueued = 100000;
  const std::string sample = messages.front();
  const long before = ResidentKiB();
  for (int i = 0; i < kQueued; ++i) engine.queue().append(sample);
  const long after = ResidentKiB();
  std::printf("%d queued entries hold %ld KiB (%.0f bytes each; path of %zu bytes)\n", kQueued, after - before,
              (after - before) * 1024.0 / kQueued, sample.size());

  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < 1000; ++i) engine.queue().removeHead();
  const double longQueue = timer.nsecsElapsed() / 1000.0;
  while (engine.queue().size() > 1000) engine.queue().removeHead();
  timer.restart();
  for (int i = 0; i < 999; ++i) engine.queue().removeHead();
  const double shortQueue = timer.nsecsElapsed() / 999.0;
  std::printf("removing the head: %.0f ns with ~100,000 entries, %.0f ns with ~1,000\n", longQueue, shortQueue);
  return 0;
}
