// The entry of every test executable: an application object for the event loop
// (a widget application for the GUI areas), then GoogleTest.
#include <gtest/gtest.h>

#ifdef NORVANE_GUI_TEST
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
#ifdef NORVANE_GUI_TEST
  // Test discovery runs the executable without the tests' environment; it needs no display either.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
