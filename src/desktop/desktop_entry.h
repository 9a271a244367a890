#pragma once

// The program entry's way into the window: declared apart from the desktop so that a
// build without Qt Widgets can put a refusal in its place.

#include <string>

namespace norvane {

// Makes the application, refuses while the service named serviceName runs, and then
// runs the desktop. Returns the exit status. Main thread, before any QCoreApplication.
int StartDesktop(int& argc, char** argv, const std::string& serviceName);

}  // namespace norvane
