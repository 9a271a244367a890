// Drains 1,000 queued messages through a trivial classifier and compares the rate
// with a plain shell loop running the same classifier on the same files; then
// measures the memory held by 100,000 queued entries and the cost of removing the
// head of a long queue.
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "processing/engine.h"

using namespace norvane;

namespace {

class SilentMessages final : public UserMessages {
 public:
  void showMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void showError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double ShellLoopSeconds(const std::string& dir, const std::string& script) {
  const std::string command =
      "cd '" + dir + "' && for f in inbox/*.msg; do '" + script + "' -c . -p prefs < \"$f\" > out.tmp; done";
  QElapsedTimer timer;
  timer.start();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "shell loop failed\n");
  return timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  constexpr int kMessages = 1000;
  QTemporaryDir temp;
  const std::string home = temp.path().toStdString();
  std::filesystem::create_directories(home + "/inbox");
  std::filesystem::create_directories(home + "/private");
  const std::string script = home + "/classifier";
  std::ofstream(script) << "#!/bin/sh\ncat\n";
  ::chmod(script.c_str(), 0755);
  std::ofstream(home + "/prefs") << "";
  for (int i = 0; i < kMessages; ++i)
    std::ofstream(home + "/inbox/" + std::to_string(i) + ".msg") << "Subject: bench " << i << "\n\nhello\n";

  TIniRec settings;
  settings.DirToMonitor = home + "/inbox";
  settings.MessageExtention = ".msg";
  settings.MaxMessageSize = 100;
  settings.SpamAction = 3;
  settings.LogFile = home + "/norvane.log";
  settings.MaxRecentLogItems = 100;
  settings.ExePath = script;
  settings.ConfigDir = home;
  settings.UserPrefs = home + "/prefs";
  settings.ParallelScans = 1;
  RuntimePaths paths;
  paths.AppDir = paths.TempDir = home + "/";
  paths.PrivateTempDir = home + "/private/";
  paths.SaTempFile = paths.PrivateTempDir + "sa.tmp";
  paths.DebugLogFile = home + "/debug.log";
  SystemClock clock;
  SilentMessages messages;

  Engine engine(settings, paths, clock, messages);
  for (int i = 0; i < kMessages; ++i) engine.QueueMessage(home + "/inbox/" + std::to_string(i) + ".msg");
  QElapsedTimer timer;
  timer.start();
  engine.StartMonitor();
  engine.ProcessQueue();
  while (!engine.queue().empty() || engine.busy()) app.processEvents(QEventLoop::WaitForMoreEvents);
  const double engineSeconds = timer.nsecsElapsed() / 1e9;
  const double shellSeconds = ShellLoopSeconds(home, script);
  std::printf("drain %d messages: norvane %.1f msg/s, shell loop %.1f msg/s, ratio %.2f\n", kMessages,
              kMessages / engineSeconds, kMessages / shellSeconds, shellSeconds / engineSeconds);

  constexpr int kQueued = 100000;
  const std::string sample = home + "/inbox/0.msg";
  const long before = ResidentKiB();
  for (int i = 0; i < kQueued; ++i) engine.queue().append(sample);
  const long after = ResidentKiB();
  std::printf("%d queued entries hold %ld KiB (%.0f bytes each; path of %zu bytes)\n", kQueued, after - before,
              (after - before) * 1024.0 / kQueued, sample.size());

  timer.restart();
  for (int i = 0; i < 1000; ++i) engine.queue().removeHead();
  const double longQueue = timer.nsecsElapsed() / 1000.0;
  while (engine.queue().size() > 1000) engine.queue().removeHead();
  timer.restart();
  for (int i = 0; i < 999; ++i) engine.queue().removeHead();
  const double shortQueue = timer.nsecsElapsed() / 999.0;
  std::printf("removing the head: %.0f ns with ~100,000 entries, %.0f ns with ~1,000\n", longQueue, shortQueue);
  return 0;
}
