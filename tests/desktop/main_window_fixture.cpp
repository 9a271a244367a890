/*
 * Sets up the home and settings at once, but builds the engine and the window only when first
 * asked for. window() calls engine(), so a test has to change settings before either call.
 * Messages come in through drop() or import(), and drained() tells when they are done.
 */
#include "main_window_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <filesystem>

#include "testsupport/wait_for.h"

namespace norvane::test {


MainWindowTest::MainWindowTest() : inbox(home.path() + "/inbox") {
  std::filesystem::create_directories(inbox);
  settings.DirToMonitor = inbox;
  settings.MessageExtention = ".msg";
  settings.SpamAction = kIgnoreAction;  // leave the message, record it
  settings.LogFile = home.file("norvane.log");
  settings.MaxRecentLogItems = 100;
  settings.ParallelScans = 1;
  settings.ExePath = WriteScript(home.path(), "classifier", StandInClassifier("12.5"));
  paths.DebugMode = false;
}

Engine& MainWindowTest::engine() {
  if (!engine_) {
    engine_ = std::make_unique<Engine>(settings, paths, setup.clock, messages);
    engine_->setTimerInterval(std::chrono::milliseconds(20));
  }
  return *engine_;
}

TMain& MainWindowTest::window() {
  if (!window_)
    window_ = std::make_unique<TMain>(engine(), settings, paths, messages, dialogs,
                                      TrayHost{[this] { return trayPresent; }, [] { return false; }});
  return *window_;
}

QString MainWindowTest::text(const char* labelName) {
  QObject* found = window().findChild<QObject*>(QLatin1String(labelName));
  if (auto* label = qobject_cast<QLabel*>(found)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(found)) return button->text();
  // Records the failure and goes on, as a fatal assertion cannot be used in a function that
  // returns a value.
  ADD_FAILURE() << "no label or button " << labelName;
  return {};
}

std::string MainWindowTest::drop(const std::string& name, const std::string& body) {
  return home.write("inbox/" + name, body);
}

void MainWindowTest::import(const std::vector<std::string>& paths) {
  // Set before the click, which asks the dialog for its answer.
  dialogs.importAnswer = paths;
  window().dxButton6Click();
}

// An empty queue is not enough, as the engine may still be working on the last message.
bool MainWindowTest::drained() { return engine().queue().empty() && !engine().busy(); }

}  // namespace norvane::test
