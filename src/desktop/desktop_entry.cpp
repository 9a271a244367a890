#include "desktop/desktop_entry.h"

#include <QApplication>

#include "desktop/artwork.h"
#include "desktop/desktop_run.h"
#include "desktop/gui_messages.h"
#include "service/service_state.h"

namespace norvane {

namespace {
// Every box, the first included, is titled with the program's name and shows its icon.
void NameTheApplication() {
  QApplication::setApplicationName(QStringLiteral("Norvane"));
  QApplication::setWindowIcon(ArtworkIcon());
}
}  // namespace

int StartDesktop(int& argc, char** argv, const std::string& serviceName) {
  QApplication app(argc, argv);
  NameTheApplication();
  GuiMessages messages;
  if (RefuseWhileServiceRunning(serviceName, messages)) return 1;
  return RunDesktop();
}

int WithMessageBoxes(int& argc, char** argv, UserMessages& withoutDisplay,
                     const std::function<int(UserMessages&)>& work) {
  // A display named but not usable (sudo without the user's X authority) falls back to
  // the offscreen platform, where nobody could close a box.
  const bool platformChosen = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
  if (!platformChosen)
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ? "wayland;xcb;offscreen" : "xcb;offscreen");
  QApplication app(argc, argv);
  if (!platformChosen) qunsetenv("QT_QPA_PLATFORM");
  NameTheApplication();
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return work(withoutDisplay);
  GuiMessages messages;
  return work(messages);
}

}  // namespace norvane
