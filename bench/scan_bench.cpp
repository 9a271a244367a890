// Drains a corpus of messages through the engine with one classifier set-up and
// prints the rate; bench/scan_bench.sh runs it for each set-up side by side.
//   scan_bench CORPUS_DIR SPAMD_HOSTS|- PARALLEL_SCANS [SPAMD_CA_FILE]
// "-" scans with the SpamAssassin program instead of spamd; the CA file vouches for ssl: hosts.
#include <cstdio>
#include <filesystem>

#include "bench_engine.h"

using namespace norvane;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR SPAMD_HOSTS|- PARALLEL_SCANS [SPAMD_CA_FILE]\n", argv[0]);
    return 2;
  }
  bench::BenchHome home;
  std::vector<std::string> messages;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    messages.push_back(home.path + "/inbox/" + entry.path().filename().string());
    std::filesystem::copy_file(entry.path(), messages.back());
  }
  std::sort(messages.begin(), messages.end());
  home.settings.SpamdHosts = std::string(argv[2]) == "-" ? "" : argv[2];
  home.settings.ParallelScans = std::atoi(argv[3]);
  home.settings.MaxMessageSize = 1024;
  if (argc == 5) home.settings.SpamdCAFile = argv[4];

  Engine engine(home.settings, home.paths, home.clock, home.messages);
  const double seconds = home.drain(engine, messages);
  const RunCounters& counters = engine.faces().counters;
  const int scanned = counters.SpamCount + counters.NonSpamCount;
  const bool allScanned = scanned == static_cast<int>(messages.size());
  std::printf("%.3f\n", messages.size() / seconds);
  if (!allScanned) std::fprintf(stderr, "only %d of %zu messages were scanned\n", scanned, messages.size());
  return allScanned ? 0 : 1;
}
