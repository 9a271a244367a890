#include "console/settings_check.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QLocalSocket>
#include <QTcpSocket>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "processing/scan/option_words.h"
#include "settings/check_settings.h"
#include "settings/spamd_host_list.h"

extern char** environ;

namespace norvane {
namespace {

constexpr int kSpamdWaitMs = 10000;

// Runs ExePath with the scan's own arguments and --lint; its complaints reach our
// standard error. Empty when the lint passes, else what went wrong.
std::string LintProblem(const TIniRec& rec) {
  std::vector<std::string> arguments{rec.ExePath};
  for (std::string& word : SplitOptionWords(rec.Options)) arguments.push_back(std::move(word));
  arguments.insert(arguments.end(), {"--lint", "-c", rec.ConfigDir, "-p", rec.UserPrefs});
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t child = 0;
  const int error = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return "SpamAssassin " + rec.ExePath + " could not be started: " + std::strerror(error);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  const std::string how = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                             : "signal " + std::to_string(WTERMSIG(status));
  return "SpamAssassin --lint failed (" + how + ") for " + rec.ExePath + " with -c " + rec.ConfigDir + " -p " +
         rec.UserPrefs;
}

// PING, answered by "SPAMD/x.y 0 PONG". Empty when it is, else why not.
std::string PingProblem(const SpamdHost& host) {
  if (!host.error.empty()) return host.error;
  std::unique_ptr<QIODevice> socket;
  if (!host.socketPath.empty()) {
    auto local = std::make_unique<QLocalSocket>();
    local->connectToServer(QFile::decodeName(host.socketPath.c_str()));
    if (!local->waitForConnected(kSpamdWaitMs)) return local->errorString().toStdString();
    socket = std::move(local);
  } else {
    auto tcp = std::make_unique<QTcpSocket>();
    tcp->connectToHost(QString::fromStdString(host.address), host.port);
    if (!tcp->waitForConnected(kSpamdWaitMs)) return tcp->errorString().toStdString();
    socket = std::move(tcp);
  }
  socket->write("PING SPAMC/1.5\r\n\r\n");
  if (!socket->waitForBytesWritten(kSpamdWaitMs)) return "PING could not be sent";
  QByteArray answer;
  while (!answer.contains('\n') && socket->waitForReadyRead(kSpamdWaitMs)) answer += socket->readAll();
  answer += socket->readAll();
  const QByteArray line = answer.left(answer.indexOf('\n')).trimmed();
  if (line.startsWith("SPAMD/") && line.endsWith(" 0 PONG")) return {};
  return line.isEmpty() ? "no answer to PING" : "answered PING with \"" + line.toStdString() + "\"";
}

void Report(const std::string& problem, int& count) {
  std::fprintf(stderr, "%s\n", problem.c_str());
  ++count;
}

}  // namespace

int RunSettingsCheck(const TIniRec& rec, const std::string& settingsWarning) {
  int problems = 0;
  if (!settingsWarning.empty()) Report(settingsWarning, problems);
  const std::string items = SettingsProblems(rec);
  if (!items.empty()) {
    Report("Norvane settings are not correct (or not yet set), please check the settings:", problems);
    for (size_t start = 0, end; (end = items.find("\r\n", start)) != std::string::npos; start = end + 2)
      std::fprintf(stderr, "%s\n", items.substr(start, end - start).c_str());
  }
  if (!rec.SpamdHosts.empty()) {
    for (const SpamdHost& host : ParseSpamdHosts(rec.SpamdHosts)) {
      const std::string why = PingProblem(host);
      if (!why.empty()) Report("Spamd host " + host.name + ": " + why, problems);
    }
  } else if (items.find("- SpamAssassin executable location") == std::string::npos) {
    const std::string why = LintProblem(rec);
    if (!why.empty()) Report(why, problems);
  }
  if (problems != 0) return 1;
  std::printf("Norvane settings are correct.\n");
  return 0;
}

}  // namespace norvane
