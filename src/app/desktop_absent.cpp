#include <cstdio>

#include "desktop/desktop_entry.h"

namespace norvane {

// A build without the window (NORVANE_DESKTOP=OFF) says so instead of failing to show one.
int StartDesktop(int&, char**, const std::string&) {
  std::fputs("norvane: this build has no window; run \"norvane --console\" to work without one.\n", stderr);
  return 1;
}

int WithMessageBoxes(int&, char**, UserMessages& withoutDisplay, const std::function<int(UserMessages&)>& work) {
  return work(withoutDisplay);
}

}  // namespace norvane
