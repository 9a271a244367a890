/*
 * Runs the program with --console as a child process in a home directory of its own and follows it
 * through its output. The constructor lays out the home, writeIni must come before start, and
 * errorsSay and handled then poll until the awaited text appears.
 */
#include "console_fixture.h"

#include <QStringList>
#include <filesystem>

#include "testsupport/wait_for.h"

namespace norvane::test {

ConsoleFixture::ConsoleFixture() {
  std::filesystem::create_directories(home.file("conf"));
  home.write("user_prefs.txt", "");
  WriteScript(home.path(), "classify", "printf 'X-Spam-Status: No, hits=0.0 required=5.0\\n'\ncat\n");
  QStringList environment = QProcess::systemEnvironment();
  environment << "NORVANE_HOME=" + QString::fromStdString(home.path());
  program.setEnvironment(environment);
}

// The wait lets the program end on SIGTERM before the members, home among them, are destroyed.
ConsoleFixture::~ConsoleFixture() {
  program.terminate();
  program.waitForFinished(30000);
}

// more lands inside [settings], so each of its lines needs its own line ending.
void ConsoleFixture::writeIni(const std::string& watched, const std::string& more) {
  // The first of repeated keys counts: the extra lines go first.
  home.write("norvane.ini", "[settings]\n" + more + "DirToMonitor=" + home.file(watched) + "\nLogFile=" +
                                home.file("n.log") + "\n[spamassassin]\nSpamdHosts=\nExePath=" + home.file("classify") +
                                "\nConfigDir=" + home.file("conf") + "\nUserPrefs=" + home.file("user_prefs.txt") +
                                "\n");
}

bool ConsoleFixture::start(const std::string& watched) {
  program.start(QString::fromStdString(std::string(std::getenv("NORVANE_TEST_BINARY_DIR")) + "/norvane"),
                {"--console"});
  return program.waitForStarted() && errorsSay("File monitor is active on: " + home.file(watched));
}

// errors keeps all that was read, so text split between two reads is found, and text from an
// earlier wait matches at once.
bool ConsoleFixture::errorsSay(const std::string& text) {
  return WaitFor([&] {
    errors += program.readAllStandardError().toStdString();
    return errors.find(text) != std::string::npos;
  });
}

bool ConsoleFixture::handled(const std::string& name) {
  const std::string path = home.write(name, HamMessage());
  return WaitFor([&] {
    printed += program.readAllStandardOutput().toStdString();
    return printed.find(path) != std::string::npos;
  });
}

}  // namespace norvane::test
