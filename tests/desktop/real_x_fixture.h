#pragma once

// The built program on a real X server with a real window manager (Xvfb, openbox) and,
// where a tray is needed, a tray host (trayer): what the offscreen platform cannot see.
// The tools of x11-utils, xdotool, wmctrl and ImageMagick look at the screen as a user would.

#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace norvane::test {

inline constexpr std::chrono::seconds Patience(60);  // a loaded two-core machine

// Runs a tool on display; its standard output, nothing when it failed.
std::optional<QByteArray> ToolOutput(const QString& display, const QString& program, const QStringList& arguments);
std::optional<QString> Tool(const QString& display, const QString& program, const QStringList& arguments);

// Xvfb on a free display (it picks the number itself) with openbox managing it; a tray host
// on request. Everything started here ends with it.
class XSession {
 public:
  XSession();
  ~XSession();

  bool ready() const { return managed_; }
  const QString& display() const { return display_; }
  void StartTray();
  // The tray host dies (killed: a crash leaves no time to hand the tray on).
  void KillTray();

 private:
  void Start(QProcess& process, const QString& program, const QStringList& arguments);

  QProcess server_;
  QProcess windowManager_;
  QProcess tray_;
  QString display_;
  bool managed_ = false;
};

// One of the program's windows as the window manager and the tray host see it.
struct ShownWindow {
  QString id;
  int x = 0, y = 0, width = 0, height = 0;  // the client area
  bool viewable = false;
};

// A home with a watched inbox, usable settings and a stand-in classifier (spam when a message
// holds "SPAM"), and the program started on it. A test may start more copies on more homes.
class RealDisplay : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Settings of in: the watched inbox, the classifier, the log file, more keys of the
  // [settings] section, and extra INI lines (sections and keys) after the [spamassassin] section.
  void WriteIni(const TempHome& in, const std::string& extra = "", const std::string& moreSettings = "");
  void WriteIni(const std::string& extra = "", const std::string& moreSettings = "") {
    WriteIni(home, extra, moreSettings);
  }
  // A copy of the program on in (the fixture's home by default); program holds the first one.
  std::unique_ptr<QProcess> StartOn(const TempHome& in);
  void Start();
  void ExpectEnds(QProcess& copy);
  void ExpectEnds() { ExpectEnds(*program); }

  // Windows of the program (of one copy when pid is given), viewable or not.
  std::vector<ShownWindow> Windows(qint64 pid = 0);
  // The main window (780 pixels wide at least).
  std::optional<ShownWindow> MainWindow(qint64 pid = 0);
  // A small viewable window: the tray icon, or its stand-in where there is no tray.
  std::optional<ShownWindow> SmallWindow();
  // An open menu: a viewable window between those two in width.
  std::optional<ShownWindow> PopupMenu();
  // The frame's top-left of a viewable main window.
  std::optional<QPoint> FramePosition(qint64 pid = 0);
  QString WindowState(qint64 pid = 0);  // "Normal", "Iconic", ...
  QString Title();                      // the main window's, as the task bar shows it
  bool FrameAt(const QPoint& where);
  // The main window's client area as it is on the screen now; a null image when it cannot be had.
  QImage Screenshot();

  void Close();
  void Click(const ShownWindow& window, const QPoint& at, int button, int times = 1);
  void Keys(const QStringList& keys);
  // Opens the tray menu from the header (right button), as where no tray is.
  void OpenHeaderMenu();
  void DoubleClickTrayIcon();
  void ShowPage(int navigationX);  // a click on one of the header's pictures
  QPoint SavedPosition();

  XSession x;
  TempHome home;
  QTemporaryDir runtime;
  std::string classifier;
  QProcessEnvironment environment;
  std::unique_ptr<QProcess> program;
  std::vector<std::unique_ptr<QProcess>> others;  // copies started by a test, ended with it
};

}  // namespace norvane::test
