// How fast the directory monitor reports new files: events per second in a burst, and the delay
// from a file's creation to its OnChange, median and 99th percentile.
//   monitor_bench [burst files] [paced files]
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "monitor/dir_monitor.h"

namespace {

using Clock = std::chrono::steady_clock;

// Makes an empty file. A failed open ends the whole process, because a file that never appears is
// never reported and the event loop would sit out its full time limit.
void Create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

struct Run {
  // Filled by the writer thread, so it is read only after that thread has been joined.
  std::vector<Clock::time_point> created;  // by file number
  // An entry still at the default time point marks a file that was never reported.
  std::vector<Clock::time_point> seen;
  std::size_t seenCount = 0;
  std::size_t warnings = 0;
};

// Creates count files named 0..count-1 from another thread, pause apart, while the main thread
// runs the event loop and notes when each one is reported.
Run Measure(int count, std::chrono::microseconds pause) {
  QTemporaryDir dir;
  const std::string root = QFile::encodeName(dir.path()).toStdString();
  Run run;
  // Both vectors get their full size before the writer starts: the two threads then only assign
  // elements by index, and nothing reallocates under them.
  run.created.resize(count);
  run.seen.resize(count);
  norvane::TDirMonitor monitor;
  monitor.setDirectory(root);
  QObject::connect(&monitor, &norvane::TDirMonitor::OnChange,
                   [&](norvane::TDirMonitor*, norvane::TAction, const std::string& name) {
                     const int number = std::atoi(name.c_str());
                     if (number >= 0 && number < count) run.seen[number] = Clock::now();
                     if (++run.seenCount == static_cast<std::size_t>(count)) QCoreApplication::quit();
                   });
  QObject::connect(&monitor, &norvane::TDirMonitor::Warning, [&](const std::string& text) {
    ++run.warnings;
    std::printf("  warning: %s\n", text.c_str());
  });
  // Watching begins before the first file is created, so the early files count too.
  monitor.setActive(true);

  std::thread writer([&] {
    for (int i = 0; i < count; ++i) {
      // Stamped before the file is made, so the delay includes the creation itself.
      run.created[i] = Clock::now();
      Create(root + "/" + std::to_string(i));
      if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
  });
  // Bounds the wait: if reports are lost, the count is never reached and only this ends the loop.
  QTimer::singleShot(std::chrono::seconds(60), [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  // The writer uses run and root by reference, so it must finish before they go out of scope.
  writer.join();
  return run;
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int burst = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int paced = argc > 2 ? std::atoi(argv[2]) : 2000;

  const Run flood = Measure(burst, std::chrono::microseconds(0));
  // Unreported files hold the clock's zero, which sorts below real times, so this is the last
  // actual report.
  const Clock::time_point last = *std::max_element(flood.seen.begin(), flood.seen.end());
  const double seconds = Milliseconds(last - flood.created.front()) / 1000.0;
  std::printf("burst: %zu of %d new files reported in %.3f s: %.0f events/s%s\n", flood.seenCount, burst, seconds,
              flood.seenCount / seconds, flood.warnings ? " (queue overflowed)" : "");

  const Run steady = Measure(paced, std::chrono::microseconds(1000));
  std::vector<double> delays;
  for (int i = 0; i < paced; ++i) {
    if (steady.seen[i] != Clock::time_point()) delays.push_back(Milliseconds(steady.seen[i] - steady.created[i]));
  }
  std::sort(delays.begin(), delays.end());
  if (delays.empty()) {
    std::printf("paced: nothing reported\n");
    return 1;
  }
  // With 2000 delays the median is index 1000 and p99 index 1980.
  std::printf("paced: %zu of %d files, one per ms: creation to OnChange median %.3f ms, p99 %.3f ms, max %.3f ms\n",
              delays.size(), paced, delays[delays.size() / 2], delays[delays.size() * 99 / 100], delays.back());
  // Warnings alone do not fail the run; missing reports do.
  return flood.seenCount == static_cast<std::size_t>(burst) && delays.size() == static_cast<std::size_t>(paced) ? 0 : 1;
}
