#pragma once

// The program entry's way into the window: declared apart from the desktop so that a
// build without Qt Widgets can put a refusal in its place.

#include <functional>
#include <string>

#include "settings/user_messages.h"

namespace norvane {

// Makes the application, refuses while the service named serviceName runs, and then
// runs the desktop. Returns the exit status. Main thread, before any QCoreApplication.
int StartDesktop(int& argc, char** argv, const std::string& serviceName);

// Runs work with message boxes where a display can be opened and with withoutDisplay
// otherwise (an install or uninstall run); returns what work returns. Main thread,
// before any QCoreApplication.
int WithMessageBoxes(int& argc, char** argv, UserMessages& withoutDisplay,
                     const std::function<int(UserMessages&)>& work);

}  // namespace norvane
