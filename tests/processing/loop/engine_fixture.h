#pragma once

// The engine tests' rig: an engine on a temporary home with a watched inbox and a stand-in classifier.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "processing/loop/engine.h"
#include "testsupport/testsupport.h"
#include "testsupport/verdict_support.h"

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
    settings.SpamAction = kMarkAction;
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

  // Messages go where the layout delivers them from now on; for Maildirs the inbox is one.
  void useLayout(TStoreLayout layout);
  bool maildir() const { return UsesMaildir(settings); }
  // Where a message named name ("x.msg", "user/x.msg") is delivered: below the inbox as it is, or
  // for Maildirs in the new/ of the Maildir inbox/user (made when missing).
  std::string deliveryPath(const std::string& name);
  std::string drop(const std::string& name, const std::string& body) { return home.write(relative(deliveryPath(name)), body); }
  // Delivered by a rename, as mail servers do: x.tmp to x.msg, or for Maildirs tmp/x to new/x.
  std::string dropByRename(const std::string& name, const std::string& body);
  // Where the message delivered at path, whose body holds body, is now: a marked Maildir message
  // has a new name in the same new/. Empty when it is nowhere.
  std::string nowAt(const std::string& path, const std::string& body) const;
  // The names of the messages that the move action left in MoveDir.
  std::vector<std::string> moved() const;

  bool drained() { return engine().queue().empty() && !engine().busy(); }
  std::string relative(const std::string& path) const { return path.substr(home.path().size() + 1); }

  test::TempHome home;
  std::string inbox;
  TIniRec settings;
  RuntimePaths paths;
  test::FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(9, 30, 0))};
  test::RecordingMessages messages;
  std::unique_ptr<Engine> engine_;
};

namespace engine_fixture {
inline void MakeMaildir(const std::string& dir) {
  for (const char* sub : {"/new", "/cur", "/tmp"}) std::filesystem::create_directories(dir + sub);
}

inline std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
}  // namespace engine_fixture

inline void EngineTest::useLayout(TStoreLayout layout) {
  settings.StoreLayout = layout;
  if (maildir()) engine_fixture::MakeMaildir(inbox);
}

inline std::string EngineTest::deliveryPath(const std::string& name) {
  if (!maildir()) return inbox + "/" + name;
  const size_t slash = name.rfind('/');
  const std::string maildirPath = slash == std::string::npos ? inbox : inbox + "/" + name.substr(0, slash);
  engine_fixture::MakeMaildir(maildirPath);
  return maildirPath + "/new/" + name.substr(slash + 1);
}

inline std::string EngineTest::dropByRename(const std::string& name, const std::string& body) {
  const std::string path = deliveryPath(name);
  const std::string written =
      maildir() ? engine_fixture::DirectoryOf(engine_fixture::DirectoryOf(path)) + "/tmp/" + path.substr(path.rfind('/') + 1) : path + ".tmp";
  home.write(relative(written), body);
  std::filesystem::rename(written, path);
  return path;
}

inline std::string EngineTest::nowAt(const std::string& path, const std::string& body) const {
  if (test::FileExists(path)) return path;
  if (!maildir()) return {};
  const std::string dir = engine_fixture::DirectoryOf(path);
  for (const std::string& name : test::ListDir(dir)) {
    if (!name.starts_with('.') && test::ReadFile(dir + "/" + name).find(body) != std::string::npos) return dir + "/" + name;
  }
  return {};
}

inline std::vector<std::string> EngineTest::moved() const {
  return test::ListDir(maildir() ? settings.MoveDir + "/new" : settings.MoveDir);
}

// A fixture run once for each store layout: message files and Maildirs.
template <class Fixture>
class InEachLayout : public Fixture, public ::testing::WithParamInterface<TStoreLayout> {
 protected:
  InEachLayout() { this->useLayout(this->GetParam()); }
};

#define NORVANE_IN_EACH_LAYOUT(Suite)                                                                \
  INSTANTIATE_TEST_SUITE_P(Layouts, Suite, ::testing::Values(kFilesLayout, kMaildirLayout),          \
                           [](const ::testing::TestParamInfo<TStoreLayout>& info) {                  \
                             return std::string(info.param == kMaildirLayout ? "maildir" : "files"); \
                           })

}  // namespace norvane
