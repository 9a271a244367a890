// The built program on a real X server with a real window manager (Xvfb, openbox) and,
// where a tray is needed, a tray host (trayer): what the offscreen platform cannot see.
#include <gtest/gtest.h>

#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <optional>

#include "settings/settings_store.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::WaitFor;

constexpr std::chrono::seconds Patience(60);  // a loaded two-core machine

// Runs a tool of x11-utils, xdotool or wmctrl on display; its output, nothing when it failed.
std::optional<QString> Tool(const QString& display, const QString& program, const QStringList& arguments) {
  QProcess tool;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", display);
  tool.setProcessEnvironment(environment);
  tool.start(program, arguments);
  if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
    return std::nullopt;
  return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

int Number(const QString& text, const QString& label) {
  const QRegularExpressionMatch match =
      QRegularExpression(QRegularExpression::escape(label) + QStringLiteral(":?\\s*(-?\\d+)")).match(text);
  return match.hasMatch() ? match.captured(1).toInt() : std::numeric_limits<int>::min();
}

// Xvfb on a free display with openbox managing it; a tray host on request. Everything
// started here ends with it.
class XSession {
 public:
  XSession() {
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!server_.waitForStarted(30000)) return;
    if (!WaitFor([this] { return server_.canReadLine() || server_.state() != QProcess::Running; }, Patience)) return;
    const QString number = QString::fromLatin1(server_.readLine()).trimmed();
    if (number.isEmpty()) return;
    display_ = ":" + number;
    // The manager is up once it has said so on the root window; one that gave up at
    // once (the server still settling) is started again.
    managed_ = WaitFor(
        [this] {
          if (windowManager_.state() == QProcess::NotRunning) Start(windowManager_, "openbox", {"--sm-disable"});
          const auto said = Tool(display_, "xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
          return said && said->contains("window id");
        },
        Patience);
  }
  ~XSession() {
    for (QProcess* process : {&tray_, &windowManager_, &server_}) {
      if (process->state() == QProcess::NotRunning) continue;
      process->terminate();
      if (!process->waitForFinished(10000)) process->kill();
      process->waitForFinished(10000);
    }
  }

  bool ready() const { return managed_; }
  const QString& display() const { return display_; }
  void StartTray() {
    Start(tray_, "trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24"});
  }

 private:
  void Start(QProcess& process, const QString& program, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display_);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.waitForStarted(30000);
  }

  QProcess server_;
  QProcess windowManager_;
  QProcess tray_;
  QString display_;
  bool managed_ = false;
};

// The program's windows on the display, as the window manager and the tray host see them.
struct ShownWindow {
  QString id;
  int x = 0, y = 0, width = 0, height = 0;  // the client area
  bool viewable = false;
};

class RealDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ready()) << "Xvfb and openbox (scripts/install-deps.sh) must start; display \"" << x.display().toStdString() << "\"";
    ASSERT_TRUE(runtime.isValid());
    std::filesystem::create_directories(home.path() + "/inbox");
    std::filesystem::create_directories(home.path() + "/tmp");
    home.write("user_prefs.txt", "");
    classifier = test::WriteScript(home.path(), "classifier", "cat");
    WriteIni("");
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", x.display());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("NORVANE_HOME", QString::fromStdString(home.path()));
    environment.insert("TMPDIR", QString::fromStdString(home.path() + "/tmp"));
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    // An icon on the session bus would not be an icon in this tray.
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
  }
  void TearDown() override {
    if (program && program->state() != QProcess::NotRunning) {
      program->kill();
      program->waitForFinished(10000);
    }
  }

  void WriteIni(const std::string& form) {
    home.write("norvane.ini", "[settings]\r\nDirToMonitor=" + home.path() + "/inbox\r\n[spamassassin]\r\nExePath=" +
                                  classifier + "\r\nConfigDir=" + home.path() + "\r\n" + form);
  }
  void Start() {
    program = std::make_unique<QProcess>();
    program->setProcessEnvironment(environment);
    program->start(QString::fromLocal8Bit(qgetenv("NORVANE_TEST_BINARY_DIR")) + "/norvane", {});
    ASSERT_TRUE(program->waitForStarted(30000));
  }
  void ExpectEnds() {
    if (program->state() != QProcess::NotRunning) {
      ASSERT_TRUE(program->waitForFinished(60000));
    }
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
  }

  std::vector<ShownWindow> Windows() {
    std::vector<ShownWindow> found;
    const auto ids = Tool(x.display(), "xdotool", {"search", "--class", "norvane"});
    if (!ids) return found;
    for (const QString& id : ids->split('\n', Qt::SkipEmptyParts)) {
      const auto info = Tool(x.display(), "xwininfo", {"-id", id});
      if (!info) continue;
      found.push_back({id, Number(*info, "Absolute upper-left X"), Number(*info, "Absolute upper-left Y"),
                       Number(*info, "Width"), Number(*info, "Height"), info->contains("IsViewable")});
    }
    return found;
  }
  // The main window (780 pixels wide at least), viewable or not.
  std::optional<ShownWindow> MainWindow() {
    for (const ShownWindow& window : Windows())
      if (window.width >= 780) return window;
    return std::nullopt;
  }
  std::optional<ShownWindow> TrayIcon() {
    for (const ShownWindow& window : Windows())
      if (window.viewable && window.width <= 64 && window.height <= 64) return window;
    return std::nullopt;
  }
  // The frame's top-left: the client's less the frame's left and top extents.
  std::optional<QPoint> FramePosition() {
    const auto window = MainWindow();
    if (!window || !window->viewable) return std::nullopt;
    const auto extents = Tool(x.display(), "xprop", {"-id", window->id, "_NET_FRAME_EXTENTS"});
    const QRegularExpressionMatch match =
        QRegularExpression("= (\\d+), (\\d+), (\\d+), (\\d+)").match(extents.value_or(QString()));
    if (!match.hasMatch()) return std::nullopt;
    return QPoint(window->x - match.captured(1).toInt(), window->y - match.captured(3).toInt());
  }
  QString WindowState() {
    const auto window = MainWindow();
    if (!window) return {};
    const auto state = Tool(x.display(), "xprop", {"-id", window->id, "WM_STATE"});
    return state ? state->section("window state: ", 1).section('\n', 0, 0) : QString();
  }
  bool FrameAt(const QPoint& where) {
    return WaitFor(
        [&] {
          const auto frame = FramePosition();
          return frame && std::abs(frame->x() - where.x()) <= 1 && std::abs(frame->y() - where.y()) <= 1;
        },
        Patience);
  }
  void Close() {
    const auto window = MainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(Tool(x.display(), "wmctrl", {"-i", "-c", window->id}));
  }
  void DoubleClickTrayIcon() {
    const auto icon = TrayIcon();
    ASSERT_TRUE(icon);
    ASSERT_TRUE(Tool(x.display(), "xdotool",
                     {"mousemove", "--window", icon->id, "8", "8", "click", "--repeat", "2", "--delay", "60", "1"}));
  }
  QPoint SavedPosition() {
    TIniRec saved;
    RuntimePaths paths;
    paths.AppDir = home.path() + "/";
    paths.TempDir = home.path() + "/tmp/";
    LoadSettings(saved, paths);
    return {saved.FormLeft, saved.FormTop};
  }

  XSession x;
  test::TempHome home;
  QTemporaryDir runtime;
  std::string classifier;
  QProcessEnvironment environment;
  std::unique_ptr<QProcess> program;
};

TEST_F(RealDisplay, WithoutATrayClosingIsExitAndThePositionHoldsOverThreeRounds) {
  // A first start without a stored position: the top left, not where the manager would centre it.
  Start();
  ASSERT_TRUE(FrameAt({0, 0}));
  Close();
  ExpectEnds();
  EXPECT_EQ(SavedPosition(), QPoint(0, 0));
  EXPECT_TRUE(std::filesystem::is_empty(home.path() + "/tmp")) << "ended the ordinary way";

  WriteIni("[form]\r\nFormTop=100\r\nFormLeft=150\r\n");
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    Start();
    ASSERT_TRUE(FrameAt({150, 100})) << "the frame where it was left";
    Close();
    ExpectEnds();
    const QPoint saved = SavedPosition();
    EXPECT_LE(std::abs(saved.x() - 150), 1);
    EXPECT_LE(std::abs(saved.y() - 100), 1);
  }
}

TEST_F(RealDisplay, ATrayThatAppearsLaterGetsTheIconAndItsBehaviour) {
  Start();
  ASSERT_TRUE(WaitFor([this] { return FramePosition().has_value(); }, Patience));
  EXPECT_FALSE(TrayIcon());

  x.StartTray();
  ASSERT_TRUE(WaitFor([this] { return TrayIcon().has_value(); }, Patience)) << "the icon comes with the tray";
  // With a tray, closing hides the window behind the icon and the program goes on.
  Close();
  ASSERT_TRUE(WaitFor([this] { return !FramePosition(); }, Patience));
  EXPECT_EQ(program->state(), QProcess::Running);

  DoubleClickTrayIcon();
  ASSERT_TRUE(WaitFor([this] { return FramePosition().has_value(); }, Patience)) << "a double click is Show";
  EXPECT_EQ(program->state(), QProcess::Running);
}

TEST_F(RealDisplay, ShowRestoresAMinimisedWindow) {
  x.StartTray();
  Start();
  ASSERT_TRUE(WaitFor([this] { return FramePosition() && TrayIcon(); }, Patience));
  ASSERT_TRUE(Tool(x.display(), "xdotool", {"windowminimize", MainWindow()->id}));
  ASSERT_TRUE(WaitFor([this] { return WindowState() == "Iconic"; }, Patience));

  DoubleClickTrayIcon();
  ASSERT_TRUE(WaitFor([this] { return WindowState() == "Normal"; }, Patience));
  EXPECT_TRUE(FramePosition().has_value());
}

}  // namespace
}  // namespace norvane
