#pragma once

// A main window on a real engine: a temporary home with a watched inbox, a stand-in
// classifier script, recorded message boxes and dialogs that never open.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/main_window.h"
#include "desktop/window_dialogs.h"
#include "processing/loop/engine.h"
#include "testsupport/scan_support.h"
#include "testsupport/testsupport.h"

namespace norvane::test {

class ScriptedDialogs final : public WindowDialogs {
 public:
  std::optional<std::vector<std::string>> ChooseImportFiles(QWidget*, const std::string& directory,
                                                            const std::string&) override {
    importDirectories.push_back(directory);
    return importAnswer;
  }
  void ShowAbout(QWidget*) override { ++aboutShown; }
  bool AskExitWithoutSaving(QWidget*, const std::string& reason) override {
    exitQuestions.push_back(reason);
    return exitAnswer;
  }

  std::optional<std::vector<std::string>> importAnswer;  // what the user picks; nothing: cancelled
  std::vector<std::string> importDirectories;            // where each import dialog started
  int aboutShown = 0;
  std::vector<std::string> exitQuestions;  // the reason given with each question
  bool exitAnswer = false;                 // whether the user ends without saving
};

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest();

  // Built on first use, so that a test may change the settings first.
  TMain& window();
  Engine& engine();

  // A control of the window by its name.
  template <class Control>
  Control* control(const char* name) {
    Control* found = window().findChild<Control*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QString text(const char* labelName);

  std::string drop(const std::string& name, const std::string& body);  // into the inbox
  // Imports the files through "Import (test) files", as if the user had picked them.
  void import(const std::vector<std::string>& paths);
  bool drained();

  TempHome home;
  ScanSetup setup{home};
  TIniRec& settings = setup.settings;
  RuntimePaths& paths = setup.paths;
  std::string inbox;
  bool trayPresent = true;  // what the window's tray host says, asked live
  RecordingMessages messages;
  ScriptedDialogs dialogs;

 private:
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<TMain> window_;
};

}  // namespace norvane::test
