#pragma once

// A throw-away home for an engine in a benchmark: settings that pass the check,
// paths in a temporary directory, and a drain that runs the loop to the end.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "processing/loop/engine.h"

namespace norvane::bench {

class PrintedMessages final : public UserMessages {
 public:
  void showMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void showError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

struct BenchHome {
  BenchHome() {
    std::filesystem::create_directories(path + "/inbox");
    std::filesystem::create_directories(path + "/private");
    std::ofstream(path + "/prefs") << "";
    settings.DirToMonitor = path + "/inbox";
    settings.MessageExtention = ".msg";
    settings.MaxMessageSize = 100;
    settings.SpamAction = kIgnoreAction;  // ignore: the corpus stays as it is
    settings.LogFile = path + "/norvane.log";
    settings.MaxRecentLogItems = 100;
    settings.ExePath = "/usr/bin/spamassassin";
    settings.ConfigDir = "/usr/share/spamassassin";
    settings.UserPrefs = path + "/prefs";
    settings.Options = "-L";
    settings.ParallelScans = 1;
    paths.AppDir = paths.TempDir = path + "/";
    paths.PrivateTempDir = path + "/private/";
    paths.SaTempFile = paths.PrivateTempDir + "sa.tmp";
    paths.DebugLogFile = path + "/debug.log";
  }

  // Starts the monitor, queues every path and runs the loop until the queue is empty; returns seconds.
  double drain(Engine& engine, const std::vector<std::string>& messages) {
    engine.StartMonitor();
    for (const auto& message : messages) engine.QueueMessage(message);
    QElapsedTimer timer;
    timer.start();
    engine.ProcessQueue();
    while (!engine.queue().empty() || engine.busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return timer.nsecsElapsed() / 1e9;
  }

  QTemporaryDir dir;
  std::string path = dir.path().toStdString();
  TIniRec settings;
  RuntimePaths paths;
  SystemClock clock;
  PrintedMessages messages;
};

}  // namespace norvane::bench
