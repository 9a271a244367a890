// The built program's desktop run: one copy per user, and no window without a display.
#include "desktop/desktop_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <filesystem>

#include "desktop/pages/byte_line_edit.h"
#include "main_window_fixture.h"
#include "testsupport/spamd_support.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::WaitFor;

// The longest a single wait on a process may take, not a delay: each wait returns as soon as its
// process has started or ended.
constexpr int WaitMs = 30000;

QString ProgramPath() { return qEnvironmentVariable("NORVANE_TEST_BINARY_DIR") + "/norvane"; }

// A home with usable settings and the debug log on, and a runtime directory of its own
// for the single-instance guard, shared by this process and the copies it starts.
class DesktopRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime_.isValid());
    // qgetenv gives an empty array both for an unset variable and for one set to nothing, so
    // TearDown needs this flag to tell the two apart.
    hadRuntime_ = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    previousRuntime_ = qgetenv("XDG_RUNTIME_DIR");
    // Set in this process as well, since some tests build a DesktopRun here. It must come before
    // systemEnvironment() is read below: the copies get the directory only through that snapshot,
    // and without it they would not share the guard with this process.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    std::filesystem::create_directories(home.path() + "/inbox");
    std::filesystem::create_directories(home.path() + "/tmp");
    home.write("user_prefs.txt", "");
    writeIni("");
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NORVANE_HOME", QString::fromStdString(home.path()));
    environment.insert("TMPDIR", QString::fromStdString(home.path() + "/tmp"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
  }
  // The runtime directory goes with the fixture, so a variable left as it is would point later
  // tests in this process at a removed directory.
  void TearDown() override {
    if (hadRuntime_)
      qputenv("XDG_RUNTIME_DIR", previousRuntime_);
    else
      qunsetenv("XDG_RUNTIME_DIR");
  }

  void start(QProcess& copy) {
    copy.setProcessEnvironment(environment);
    copy.start(ProgramPath(), {});
    ASSERT_TRUE(copy.waitForStarted(WaitMs));
  }
  // Waits for a copy that should end by itself.
  void expectEndsWithStatus0(QProcess& copy) {
    // It may have ended while an earlier wait ran the event loop; waitForFinished is false then.
    if (copy.state() != QProcess::NotRunning) {
      ASSERT_TRUE(copy.waitForFinished(WaitMs));
    }
    EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(copy.exitCode(), 0) << copy.readAllStandardError().toStdString();
  }
  // The usable settings, with more lines of [settings].
  void writeIni(const std::string& settings) {
    // The classifier is a script that runs cat, so the settings name a program that exists without
    // needing SpamAssassin.
    const std::string classifier = test::WriteScript(home.path(), "classifier", "cat");
    home.write("norvane.ini", "[settings]\r\nDebug=1\r\nDirToMonitor=" + home.path() + "/inbox\r\n" + settings +
                                  "[spamassassin]\r\nSpamdHosts=\r\nExePath=" + classifier +
                                  "\r\nConfigDir=" + home.path() + "\r\n");
  }
  // Gives a run in this process the same home and temporary directory that the copies get through
  // NORVANE_HOME and TMPDIR. The last field, the program's path, stays empty; the test of the
  // shipped preferences fills it in.
  StartEnvironment startEnvironment() const { return {home.path(), home.path() + "/tmp", ""}; }

  test::TempHome home;
  QProcessEnvironment environment;
  test::RecordingMessages messages;
  test::ScriptedDialogs dialogs;

 private:
  QTemporaryDir runtime_;
  bool hadRuntime_ = false;
  QByteArray previousRuntime_;
};

TEST_F(DesktopRunTest, ALaterCopyShowsTheFirstAndEndsAndANewStartRunsOnceTheFirstHasGone) {
  // Held by pointer so that the run can be ended halfway through the test, which frees the guard
  // for the next copy.
  auto first = std::make_unique<DesktopRun>(startEnvironment(), messages, dialogs);
  ASSERT_NE(first->window(), nullptr);
  // Hidden at first, so the window becoming visible below can be put down to the second copy.
  ASSERT_FALSE(first->window()->isVisible());

  QProcess second;
  start(second);
  ASSERT_TRUE(WaitFor([&] { return first->window()->isVisible(); }));
  expectEndsWithStatus0(second);
  // The temporary lives only to the end of this statement and has no window, because first still
  // holds the guard.
  EXPECT_FALSE(DesktopRun(startEnvironment(), messages, dialogs).window()) << "a later copy in this process too";
  first.reset();

  QProcess next;
  start(next);
  // The new first copy has started its monitor once its debug log says so.
  ASSERT_TRUE(WaitFor(
      [&] { return test::ReadFile(home.file("debug.log")).find(" << Start monitor >>") != std::string::npos; }));
  QProcess later;
  start(later);
  expectEndsWithStatus0(later);
  EXPECT_EQ(next.state(), QProcess::Running);

  // On Unix terminate() sends SIGTERM. A process killed by that signal would count as a crash
  // exit, so the check that follows also requires the program to catch it and leave with status 0.
  next.terminate();
  expectEndsWithStatus0(next);
  EXPECT_TRUE(std::filesystem::is_empty(home.path() + "/tmp")) << "the private directory goes with the run";
}

TEST_F(DesktopRunTest, WithoutADisplayTheProgramPointsToTheConsoleRun) {
  // QT_QPA_PLATFORM has to go too: the fixture set it to offscreen, with which Qt needs no display
  // at all.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
  QProcess copy;
  start(copy);
  ASSERT_TRUE(copy.waitForFinished(WaitMs));
  EXPECT_EQ(copy.exitCode(), 1);
  const QString said = QString::fromLocal8Bit(copy.readAllStandardError());
  EXPECT_TRUE(said.contains("--console")) << said.toStdString();
  // One newline means the whole message is a single line, with no further Qt output around it.
  EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
  EXPECT_TRUE(copy.readAllStandardOutput().isEmpty());
}

TEST_F(DesktopRunTest, AnUnreadableUserPrefsFileLeavesTheWindowShownTheMemoEmptyAndTheMonitorRunning) {
  // A regular file whose every read fails, even for root.
  std::filesystem::remove(home.file("user_prefs.txt"));
  ASSERT_EQ(::symlink("/proc/self/mem", home.file("user_prefs.txt").c_str()), 0);
  DesktopRun run(startEnvironment(), messages, dialogs);
  ASSERT_NE(run.window(), nullptr);
  run.window()->FormCreate();
  EXPECT_TRUE(run.window()->isVisible());
  EXPECT_TRUE(run.engine()->monitorActive());
  const auto* memo = run.window()->findChild<QPlainTextEdit*>("JvMemo1");
  ASSERT_NE(memo, nullptr);
  EXPECT_TRUE(memo->toPlainText().isEmpty());
  // The report may come after FormCreate has returned, so it is waited for rather than read at
  // once.
  ASSERT_TRUE(WaitFor([&] { return !messages.errors.empty(); }));
  EXPECT_NE(messages.errors.front().find("Cannot open file " + home.file("user_prefs.txt")), std::string::npos)
      << messages.errors.front();
}

TEST_F(DesktopRunTest, AFirstStartInANewHomePlacesTheShippedPreferencesThere) {
  // The program as a build tree holds it: its user_prefs.txt beside it.
  test::TempHome program;
  const std::string shipped = "add_header all Status _YESNO_, hits=_SCORE_ required=_REQD_ tests=_TESTS_\n";
  program.write("user_prefs.txt", shipped);
  test::TempHome fresh;
  const std::string tmp = fresh.path() + "/tmp";
  std::filesystem::create_directories(tmp);
  {
    // Only the directory of this path matters here: no norvane file exists in it, just the
    // user_prefs.txt written above. The block ends this run before the next one starts on the same
    // guard.
    DesktopRun run({fresh.path(), tmp, program.path() + "/norvane"}, messages, dialogs);
    ASSERT_NE(run.window(), nullptr);
    run.window()->FormCreate();
    ASSERT_FALSE(messages.messages.empty()) << "the settings are not usable yet";
    // A new home has no directory to monitor, so that complaint is expected, while the preferences
    // must already be in place when the settings are checked.
    EXPECT_NE(messages.messages[0].find("- Directory to monitor"), std::string::npos) << messages.messages[0];
    EXPECT_EQ(messages.messages[0].find("- SpamAssassin user preference file"), std::string::npos)
        << messages.messages[0];
    EXPECT_EQ(test::ReadFile(fresh.file("user_prefs.txt")), shipped);
    const auto* memo = run.window()->findChild<QPlainTextEdit*>("JvMemo1");
    ASSERT_NE(memo, nullptr);
    // The shipped text loses its final newline before the comparison, so the memo's handling of
    // the last line end does not matter.
    EXPECT_TRUE(memo->toPlainText().startsWith(QString::fromStdString(shipped).trimmed()));
  }

  // A home in use keeps what it has: its preferences once removed stay removed.
  std::filesystem::remove(fresh.file("user_prefs.txt"));
  // A settings file, even one with an empty section, is what marks the home as in use.
  fresh.write("norvane.ini", "[settings]\r\n");
  DesktopRun again({fresh.path(), tmp, program.path() + "/norvane"}, messages, dialogs);
  EXPECT_FALSE(test::FileExists(fresh.file("user_prefs.txt")));
}

// The kernel completes a connection to a listening socket before the server accepts it, so this
// works although the endpoint lives in the same thread and its event loop is not running. A
// refused connection gives false without using up the five seconds.
bool Listening(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  return socket.waitForConnected(5000);
}

// As a reload does in the console run: the endpoint follows an applied MetricsListen, and
// stays where it is when the new address cannot be listened on.
TEST_F(DesktopRunTest, ApplyMovesTheMetricsEndpointOrKeepsItWhereTheNewAddressCannotListen) {
  const quint16 first = test::FreeLocalPort();
  const auto address = [](quint16 port) { return "127.0.0.1:" + std::to_string(port); };
  writeIni("MetricsListen=" + address(first) + "\r\n");
  DesktopRun run(startEnvironment(), messages, dialogs);
  ASSERT_NE(run.window(), nullptr);
  run.window()->FormCreate();
  ASSERT_TRUE(Listening(first));
  auto* field = run.window()->findChild<TByteLineEdit*>("MetricsListenEdit");
  auto* apply = run.window()->findChild<QPushButton*>("StoreUsersApply");
  ASSERT_TRUE(field && apply);

  const quint16 second = test::FreeLocalPort();
  field->setBytes(address(second));
  apply->click();
  EXPECT_TRUE(Listening(second));
  EXPECT_FALSE(Listening(first)) << "the old port is let go";

  // Holds a port for as long as the test runs; port 0 lets the system choose a free one.
  QTcpServer squatter;
  ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
  field->setBytes(address(squatter.serverPort()));
  apply->click();
  // Exactly one error also shows that the successful move before it reported nothing.
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_NE(messages.errors[0].find("; the metrics stay on " + address(second) + "."), std::string::npos)
      << messages.errors[0];
  // The message alone would not prove it: the old endpoint must still answer after the failed
  // move.
  EXPECT_TRUE(Listening(second));

  field->setBytes("");
  apply->click();
  EXPECT_FALSE(Listening(second)) << "no MetricsListen, no endpoint";
  // Still the one error from the failed move: clearing the field is a valid setting, not a
  // failure.
  EXPECT_EQ(messages.errors.size(), 1u);
}

TEST_F(DesktopRunTest, ASettingsFileThatIsNoFileIsReported) {
  std::filesystem::remove(home.file("norvane.ini"));
  // A directory under the file's name exists but cannot be read as a file, which differs from a
  // new home where the name is absent.
  std::filesystem::create_directory(home.file("norvane.ini"));
  DesktopRun run(startEnvironment(), messages, dialogs);
  ASSERT_NE(run.window(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return !messages.errors.empty(); }));
  EXPECT_NE(messages.errors.front().find("Settings file " + home.file("norvane.ini") + " not read"), std::string::npos)
      << messages.errors.front();
}

}  // namespace
}  // namespace norvane
