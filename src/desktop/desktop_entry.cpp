#include "desktop/desktop_entry.h"

#include <QApplication>

#include "desktop/desktop_run.h"
#include "desktop/gui_messages.h"
#include "service/service_state.h"

namespace norvane {

int StartDesktop(int& argc, char** argv, const std::string& serviceName) {
  QApplication app(argc, argv);
  GuiMessages messages;
  if (RefuseWhileServiceRunning(serviceName, messages)) return 1;
  return RunDesktop();
}

}  // namespace norvane
