// Scans one message many times through a running spamd, one at a time and then
// several at once, and prints the rate and the mean time per scan:
//   spamd_bench HOSTS MESSAGE [COUNT] [AT_ONCE]
// HOSTS as the SpamdHosts setting ("127.0.0.1:783", "/run/spamd.sock", or several).
#include <fcntl.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "processing/spamd/spamd_client.h"

using namespace norvane;

namespace {

// Runs count scans, at most atOnce at a time; returns the seconds taken, or -1 on the first failure.
double RunScans(QCoreApplication& app, SpamdClient& client, const std::string& message, const std::string& outDir,
                int count, int atOnce) {
  int started = 0, finished = 0, running = 0;
  bool failed = false;
  QElapsedTimer timer;
  timer.start();
  while (finished < count && !failed) {
    while (running < atOnce && started < count) {
      const std::string output = outDir + "/out" + std::to_string(started % atOnce);
      ++started;
      ++running;
      client.scan(UniqueFd(::open(message.c_str(), O_RDONLY | O_CLOEXEC)), output, [&](const ScanOutcome& outcome) {
        --running;
        ++finished;
        if (outcome.kind != ScanOutcome::Kind::Completed) {
          std::fprintf(stderr, "%s\n", outcome.failureText.c_str());
          failed = true;
        }
      });
    }
    app.processEvents(QEventLoop::WaitForMoreEvents);
  }
  return failed ? -1 : timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s HOSTS MESSAGE [COUNT] [AT_ONCE]\n", argv[0]);
    return 2;
  }
  const int count = argc > 3 ? std::stoi(argv[3]) : 50;
  const int atOnce = argc > 4 ? std::stoi(argv[4]) : 4;
  TIniRec settings;
  settings.SpamdHosts = argv[1];
  RuntimePaths paths;
  SystemClock clock;
  DebugLog debug(false, {}, clock);
  SpamdClient client(ProcessingContext{settings, paths, debug, clock});
  QTemporaryDir outDir;
  for (const int parallel : {1, atOnce}) {
    const double seconds = RunScans(app, client, argv[2], outDir.path().toStdString(), count, parallel);
    if (seconds < 0) return 1;
    std::printf("%d scans, %d at once: %.1f msg/s, %.0f ms per scan\n", count, parallel, count / seconds,
                seconds * 1000 * parallel / count);
  }
  return 0;
}
