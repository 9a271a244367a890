/*
 * Runs the built program on an X server of its own, and drives and inspects it through
 * command-line tools. XSession brings up the server, then the window manager; SetUp requires both,
 * then fills the home and prepares the environment that StartOn hands to each copy. No window data
 * is kept: each query asks the tools again, and Windows feeds the lookups by width on which
 * clicks, titles and positions rest. TearDown kills the copies while the session is still up.
 */
#include "real_x_fixture.h"

#include <QRegularExpression>
#include <filesystem>
#include <limits>

#include "settings/settings_store.h"
#include "testsupport/wait_for.h"

namespace norvane::test {

namespace {

// The label is matched literally, with or without a colon: "Width: 800" gives 800, and a minus
// sign is kept. A missing label gives the smallest int, since 0 is a valid coordinate.
int Number(const QString& text, const QString& label) {
  const QRegularExpressionMatch match =
      QRegularExpression(QRegularExpression::escape(label) + QStringLiteral(":?\\s*(-?\\d+)")).match(text);
  return match.hasMatch() ? match.captured(1).toInt() : std::numeric_limits<int>::min();
}

}  // namespace

std::optional<QByteArray> ToolOutput(const QString& display, const QString& program, const QStringList& arguments) {
  QProcess tool;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", display);
  tool.setProcessEnvironment(environment);
  tool.start(program, arguments);
  // The wait comes first because a process that never started still reports a normal exit with
  // code 0.
  if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
    return std::nullopt;
  return tool.readAllStandardOutput();
}

std::optional<QString> Tool(const QString& display, const QString& program, const QStringList& arguments) {
  const auto output = ToolOutput(display, program, arguments);
  if (!output) return std::nullopt;
  return QString::fromLocal8Bit(*output);
}

XSession::XSession() {
  server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
  if (!server_.waitForStarted(30000)) return;
  // Xvfb writes its display number to descriptor 1, its standard output. Waiting for a whole line
  // avoids reading half a number, and watching the state ends the wait early if the server dies.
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
        // The text has to be checked because xprop also exits with 0 when the property is not
        // there.
        return said && said->contains("window id");
      },
      Patience);
}

XSession::~XSession() {
  // Clients go before the server they are connected to. Each is asked to end and is killed only
  // after ten seconds; the second wait returns at once if it has already ended.
  for (QProcess* process : {&tray_, &windowManager_, &server_}) {
    if (process->state() == QProcess::NotRunning) continue;
    process->terminate();
    if (!process->waitForFinished(10000)) process->kill();
    process->waitForFinished(10000);
  }
}

void XSession::StartTray() {
  Start(tray_, "trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24"});
}

void XSession::KillTray() {
  tray_.kill();
  tray_.waitForFinished(10000);
}

// Waits only for the process to start and leaves it running, unlike ToolOutput. Success is not
// reported here; the constructor learns it by asking the root window.
void XSession::Start(QProcess& process, const QString& program, const QStringList& arguments) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", display_);
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  process.waitForStarted(30000);
}

void RealDisplay::SetUp() {
  ASSERT_TRUE(x.ready()) << "Xvfb and openbox (scripts/install-deps.sh) must start; display \""
                         << x.display().toStdString() << "\"";
  ASSERT_TRUE(runtime.isValid());
  // The script must exist before WriteIni, which puts its path into the settings.
  classifier = WriteScript(home.path(), "classifier", StandInClassifier());
  WriteIni();
  environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", x.display());
  environment.insert("QT_QPA_PLATFORM", "xcb");
  environment.insert("XDG_RUNTIME_DIR", runtime.path());
  // An icon on the session bus would not be an icon in this tray.
  environment.remove("DBUS_SESSION_BUS_ADDRESS");
}

void RealDisplay::TearDown() {
  // Moving the first copy in with the rest lets one loop end them all. It is null when the test
  // never called Start, hence the check for null.
  others.push_back(std::move(program));
  for (const auto& copy : others) {
    if (!copy || copy->state() == QProcess::NotRunning) continue;
    copy->kill();
    copy->waitForFinished(10000);
  }
}

void RealDisplay::WriteIni(const TempHome& in, const std::string& extra, const std::string& moreSettings) {
  std::filesystem::create_directories(in.path() + "/inbox");
  std::filesystem::create_directories(in.path() + "/tmp");
  // An existing preferences file is kept, so a test can write its own and then call WriteIni
  // again.
  if (!FileExists(in.file("user_prefs.txt"))) in.write("user_prefs.txt", "");
  // The place of each text decides its section: moreSettings still falls under [settings], while
  // keys in extra belong to [spamassassin] until it opens a section. moreSettings must end with a
  // line break, or the next section header would join its last line.
  in.write("norvane.ini", "[settings]\r\nDirToMonitor=" + in.path() + "/inbox\r\nSpamAction=3\r\nDoLogging=1\r\nLogFile=" +
                              in.path() + "/norvane.log\r\n" + moreSettings + "[spamassassin]\r\nSpamdHosts=\r\nExePath=" + classifier +
                              "\r\nConfigDir=" + in.path() + "\r\n" + extra);
}

std::unique_ptr<QProcess> RealDisplay::StartOn(const TempHome& in) {
  auto copy = std::make_unique<QProcess>();
  // Works on a copy of the environment, so that each program gets its own home and temporary
  // directory while the display stays shared.
  QProcessEnvironment own = environment;
  own.insert("NORVANE_HOME", QString::fromStdString(in.path()));
  own.insert("TMPDIR", QString::fromStdString(in.path() + "/tmp"));
  copy->setProcessEnvironment(own);
  copy->start(QString::fromLocal8Bit(qgetenv("NORVANE_TEST_BINARY_DIR")) + "/norvane", {});
  EXPECT_TRUE(copy->waitForStarted(30000));
  return copy;
}

void RealDisplay::Start() { program = StartOn(home); }

void RealDisplay::ExpectEnds(QProcess& copy) {
  // waitForFinished returns false for a process that has already ended, so an early exit must skip
  // it.
  if (copy.state() != QProcess::NotRunning) {
    ASSERT_TRUE(copy.waitForFinished(60000));
  }
  EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(copy.exitCode(), 0) << copy.readAllStandardError().toStdString();
}

std::vector<ShownWindow> RealDisplay::Windows(qint64 pid) {
  std::vector<ShownWindow> found;
  const auto ids = Tool(x.display(), "xdotool", {"search", "--class", "norvane"});
  if (!ids) return found;
  // With pid 0 the owner is not asked for. A window that vanishes between the search and xwininfo
  // is left out.
  for (const QString& id : ids->split('\n', Qt::SkipEmptyParts)) {
    if (pid != 0 && Tool(x.display(), "xdotool", {"getwindowpid", id}).value_or("").trimmed() != QString::number(pid))
      continue;
    const auto info = Tool(x.display(), "xwininfo", {"-id", id});
    if (!info) continue;
    found.push_back({id, Number(*info, "Absolute upper-left X"), Number(*info, "Absolute upper-left Y"),
                     Number(*info, "Width"), Number(*info, "Height"), info->contains("IsViewable")});
  }
  return found;
}

std::optional<ShownWindow> RealDisplay::MainWindow(qint64 pid) {
  // Viewability is not required, so a minimized main window is still found; callers that need it
  // on screen check for that themselves.
  for (const ShownWindow& window : Windows(pid))
    if (window.width >= 780) return window;
  return std::nullopt;
}

std::optional<ShownWindow> RealDisplay::SmallWindow() {
  for (const ShownWindow& window : Windows())
    if (window.viewable && window.width <= 64 && window.height <= 64) return window;
  return std::nullopt;
}

std::optional<ShownWindow> RealDisplay::PopupMenu() {
  for (const ShownWindow& window : Windows())
    if (window.viewable && window.width > 64 && window.width < 780) return window;
  return std::nullopt;
}

std::optional<QPoint> RealDisplay::FramePosition(qint64 pid) {
  const auto window = MainWindow(pid);
  if (!window || !window->viewable) return std::nullopt;
  const auto extents = Tool(x.display(), "xprop", {"-id", window->id, "_NET_FRAME_EXTENTS"});
  const QRegularExpressionMatch match =
      QRegularExpression("= (\\d+), (\\d+), (\\d+), (\\d+)").match(extents.value_or(QString()));
  if (!match.hasMatch()) return std::nullopt;
  // The extents come as left, right, top, bottom. A client area at (101, 120) with extents "1, 1,
  // 20, 5" has its frame at (100, 100).
  return QPoint(window->x - match.captured(1).toInt(), window->y - match.captured(3).toInt());
}

QString RealDisplay::WindowState(qint64 pid) {
  const auto window = MainWindow(pid);
  if (!window) return {};
  const auto state = Tool(x.display(), "xprop", {"-id", window->id, "WM_STATE"});
  // Takes what follows the marker up to the end of that line, so "window state: Iconic" gives
  // "Iconic".
  return state ? state->section("window state: ", 1).section('\n', 0, 0) : QString();
}

QString RealDisplay::Title() {
  const auto window = MainWindow();
  if (!window) return {};
  const auto name = Tool(x.display(), "xprop", {"-id", window->id, "_NET_WM_NAME"});
  // Takes all between the first and the last quote, so quotes within the title do not cut it
  // short.
  return name ? name->section('"', 1, -2) : QString();
}

// Polls, because the window manager moves windows in its own time, and allows one pixel of
// difference on each axis.
bool RealDisplay::FrameAt(const QPoint& where) {
  return WaitFor(
      [&] {
        const auto frame = FramePosition();
        return frame && std::abs(frame->x() - where.x()) <= 1 && std::abs(frame->y() - where.y()) <= 1;
      },
      Patience);
}

QImage RealDisplay::Screenshot() {
  const auto window = MainWindow();
  if (!window || !window->viewable) return {};
  const auto png = ToolOutput(x.display(), "import", {"-window", window->id, "png:-"});
  // One pixel format for every screenshot keeps comparisons from depending on how the PNG was
  // stored.
  return png ? QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_RGB32) : QImage();
}

void RealDisplay::Close() {
  const auto window = MainWindow();
  ASSERT_TRUE(window);
  // wmctrl asks for the window to be closed and does not wait for the program to end; ExpectEnds
  // does that.
  ASSERT_TRUE(Tool(x.display(), "wmctrl", {"-i", "-c", window->id}));
}

// The point is relative to the window's top-left corner, not the screen's. With times at 2 the
// clicks come 60 ms apart, as a double click.
void RealDisplay::Click(const ShownWindow& window, const QPoint& at, int button, int times) {
  ASSERT_TRUE(Tool(x.display(), "xdotool",
                   {"mousemove", "--window", window.id, QString::number(at.x()), QString::number(at.y()), "click",
                    "--repeat", QString::number(times), "--delay", "60", QString::number(button)}));
}

void RealDisplay::Keys(const QStringList& keys) {
  ASSERT_TRUE(Tool(x.display(), "xdotool", QStringList{"key", "--delay", "60"} + keys));
}

void RealDisplay::OpenHeaderMenu() {
  const auto window = MainWindow();
  ASSERT_TRUE(window && window->viewable);
  // Above the page title, right of the logo: the header band itself.
  Click(*window, {142, 6}, 3);
  // The menu is up once it has a window of its own.
  ASSERT_TRUE(WaitFor([this] { return PopupMenu().has_value(); }, Patience));
}

void RealDisplay::DoubleClickTrayIcon() {
  const auto icon = SmallWindow();
  ASSERT_TRUE(icon);
  Click(*icon, {8, 8}, 1, 2);
}

void RealDisplay::ShowPage(int navigationX) {
  const auto window = MainWindow();
  ASSERT_TRUE(window && window->viewable);
  Click(*window, {navigationX, 40}, 1);
}

// Reads the settings back from the fixture's own home through LoadSettings, so a position saved by
// a copy on another home does not show here.
QPoint RealDisplay::SavedPosition() {
  TIniRec saved;
  RuntimePaths paths;
  paths.AppDir = home.path() + "/";
  paths.TempDir = home.path() + "/tmp/";
  LoadSettings(saved, paths);
  return {saved.FormLeft, saved.FormTop};
}

}  // namespace norvane::test
