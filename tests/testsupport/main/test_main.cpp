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
  // Where the sources and the built program are, unless the caller says otherwise.
  if (!qEnvironmentVariableIsSet("NORVANE_TEST_SOURCE_DIR")) qputenv("NORVANE_TEST_SOURCE_DIR", NORVANE_SOURCE_DIR);
  if (!qEnvironmentVariableIsSet("NORVANE_TEST_BINARY_DIR")) qputenv("NORVANE_TEST_BINARY_DIR", NORVANE_BINARY_DIR);
#ifdef NORVANE_GUI_TEST
  // No display is needed: the widgets draw offscreen.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
