#pragma once

// The engine tests' rig: an engine on a temporary home with a watched inbox and a stand-in classifier.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "processing/loop/engine.h"
#include "testsupport/testsupport.h"

namespace norvane {

// An engine on a temporary home with a watched inbox and a fake classifier.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    inbox = home.path() + "/inbox";
    std::filesystem::create_directories(inbox);
    std::filesystem::create_directories(home.path() + "/private");
    settings.DirToMonitor = inbox;
    settings.MessageExtention = ".msg";
    settings.MaxMessageSize = 100;
    settings.SpamAction = 1;
    settings.DoLogging = true;
    settings.LogFile = home.file("norvane.log");
    settings.MaxRecentLogItems = 100;
    settings.CatchUp = true;
    settings.ExePath = test::WriteScript(home.path(), "classifier", test::StandInClassifier());
    settings.ConfigDir = home.path();
    settings.UserPrefs = home.write("user_prefs.txt", "");
    settings.MoveDir = home.path();
    settings.ParallelScans = 1;
    settings.ScanTimeout = 0;
    paths.AppDir = home.path() + "/";
    paths.TempDir = home.path() + "/";
    paths.PrivateTempDir = home.path() + "/private/";
    paths.SaTempFile = paths.PrivateTempDir + "sa.tmp";
    paths.DebugLogFile = home.file("debug.log");
  }

  Engine& engine() {
    if (!engine_) {
      engine_ = std::make_unique<Engine>(settings, paths, clock, messages);
      engine_->setTimerInterval(std::chrono::milliseconds(20));
      engine_->scanRun().setHeldFileWait(std::chrono::milliseconds(1));
    }
    return *engine_;
  }

  // A new engine on the same home, as after a restart of the program.
  Engine& restart() {
    engine_.reset();
    return engine();
  }

  std::string drop(const std::string& name, const std::string& body) { return home.write("inbox/" + name, body); }

  bool drained() { return engine().queue().empty() && !engine().busy(); }

  test::TempHome home;
  std::string inbox;
  TIniRec settings;
  RuntimePaths paths;
  test::FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(9, 30, 0))};
  test::RecordingMessages messages;
  std::unique_ptr<Engine> engine_;
};

}  // namespace norvane
