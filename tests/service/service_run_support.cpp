/*
 * Runs the built program as a child process and waits for what it reports by socket, standard
 * error and log file. The constructor prepares the home, writeIni must come before start, and the
 * remaining calls act on the running child. Notify messages and error text are kept once read, so
 * a later search still finds earlier ones.
 */
#include "service_run_support.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <filesystem>

#include "testsupport/wait_for.h"

namespace norvane::test {

NotifySocket::NotifySocket(const std::string& path)
    : path_(path), fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most 107 bytes on Linux; the zeroed struct supplies the terminator.
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  bound_ = ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

const std::vector<std::string>& NotifySocket::messages() {
  char buffer[4096];
  // Each recv takes one datagram, and MSG_DONTWAIT ends the loop once none is waiting.
  for (ssize_t n; (n = ::recv(fd_.get(), buffer, sizeof(buffer), MSG_DONTWAIT)) > 0;)
    messages_.emplace_back(buffer, static_cast<size_t>(n));
  return messages_;
}

bool NotifySocket::received(const std::string& text) {
  for (const auto& message : messages())
    if (message.find(text) != std::string::npos) return true;
  return false;
}

std::string ProgramPath() { return std::string(std::getenv("NORVANE_TEST_BINARY_DIR")) + "/norvane"; }

void StartServiceRun(QProcess& program, const TempHome& home) {
  QStringList environment = QProcess::systemEnvironment();
  environment << "NORVANE_HOME=" + QString::fromStdString(home.path())
              << "NOTIFY_SOCKET=" + QString::fromStdString(home.file("notify"));
  program.setEnvironment(environment);
  program.start(QString::fromStdString(ProgramPath()), {"\\install"});
}

ServiceRunHome::ServiceRunHome() {
  std::filesystem::create_directories(home.file("conf"));
  home.write("user_prefs.txt", "");
}

ServiceRunHome::~ServiceRunHome() {
  if (program.state() == QProcess::NotRunning) return;
  program.kill();
  program.waitForFinished(30000);
}

// Extra lines must end with a line break, or the next key would join them.
void ServiceRunHome::writeIni(const std::string& watched, const std::string& classifier, const std::string& settings,
                              const std::string& spamassassin) {
  const std::string exe = WriteScript(home.path(), "classify", classifier);
  home.write("norvane.ini", "[settings]\n" + settings + "DirToMonitor=" + home.file(watched) +
                                "\nLogFile=" + home.file("n.log") + "\n[spamassassin]\n" + spamassassin + "SpamdHosts=\n" +
                                "ExePath=" + exe + "\nConfigDir=" + home.file("conf") +
                                "\nUserPrefs=" + home.file("user_prefs.txt") + "\n");
}

bool ServiceRunHome::start() {
  if (!notify.bound()) return false;
  StartServiceRun(program, home);
  return program.waitForStarted() && WaitFor([&] { return notify.received("READY=1"); });
}

// The program must be running: processId() is 0 otherwise, and kill would then signal the test's
// own process group.
void ServiceRunHome::signal(int number) { ::kill(static_cast<pid_t>(program.processId()), number); }

bool ServiceRunHome::errorsSay(const std::string& text) {
  return WaitFor([&] {
    // Reading empties the pipe, so the pieces are joined; text split over two reads is still
    // found.
    errors += program.readAllStandardError().toStdString();
    return errors.find(text) != std::string::npos;
  });
}

bool ServiceRunHome::logged(const std::string& path) {
  // The tabs make the path match as a whole field.
  return WaitFor([&] { return ReadFile(home.file("n.log")).find("\t" + path + "\t") != std::string::npos; });
}

bool JournalListens() { return FileExists("/run/systemd/journal/socket"); }

}  // namespace norvane::test
