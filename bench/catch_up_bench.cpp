// The catch-up walk over a store where nothing is new (target: 100,000 files in 2 s or less),
// and what the ledger costs per message: the lookup at queueing plus the record of the verdict.
// Usage: catch_up_bench [files]

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ledger_cost.h"
#include "processing/book/catch_up_walk.h"

using namespace norvane;

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  QTemporaryDir dir;
  const std::string store = dir.path().toStdString() + "/store";
  for (int i = 0; i < files; ++i) {
    const std::string sub = store + "/d" + std::to_string(i / 1000);
    if (i % 1000 == 0) std::filesystem::create_directories(sub);
    std::ofstream(sub + "/m" + std::to_string(i) + ".msg") << "x";
  }
  const std::int64_t heartbeat = WallClockNs();

  const std::atomic<bool> stop{false};
  QElapsedTimer timer;
  timer.start();
  const auto found = CatchUpWalk::Walk({store, true, ".msg", heartbeat}, stop);
  std::printf("catch-up walk: %d files, %zu new, %lld ms (target <= 2000 ms)\n", files, found.size(),
              static_cast<long long>(timer.elapsed()));

  const double perMessage = bench::LedgerSecondsPerMessage(dir.path().toStdString() + "/norvane.db", 2000);
  std::printf("ledger: %.3f ms per message (lookup and record; target <= 1 ms)\n", perMessage * 1e3);
  return 0;
}
