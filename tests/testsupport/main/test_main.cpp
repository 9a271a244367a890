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
  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
