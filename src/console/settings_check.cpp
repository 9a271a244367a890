#include "console/settings_check.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/trial_scan.h"
#include "settings/listen_address.h"
#include "metrics/metrics_server.h"
#include "processing/private_spamd/spamd_command.h"
#include "processing/scan/spamassassin_program.h"
#include "settings/app_paths.h"
#include "settings/check_settings.h"
#include "settings/spamd_host_list.h"
#include "tools/home_lock.h"
#include "tools/norvane_error.h"

extern char** environ;

namespace norvane {
namespace {

// The longest the check waits for one SpamAssassin run (the scan's own limit when shorter), and
// for one spamd host from connecting to the last byte of its answer.
constexpr int kLongestProgramSeconds = 120;
constexpr int kSpamdSeconds = 10;

int ProgramSeconds(const TIniRec& rec) {
  return rec.ScanTimeout > 0 ? std::min(rec.ScanTimeout, kLongestProgramSeconds) : kLongestProgramSeconds;
}

// The child's wait status once it ended within seconds; none when it had to be killed.
std::optional<int> WaitAtMost(pid_t child, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  for (;;) {
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) return status;
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(child, SIGKILL);
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return std::nullopt;
}

// Runs the scan's own command line with --lint; its complaints reach our standard error. Empty
// when the lint passes, else what went wrong.
std::string LintProblem(const TIniRec& rec) {
  std::vector<std::string> arguments = ProgramArguments(rec);
  arguments.insert(arguments.begin() + 1, "--lint");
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
  const int seconds = ProgramSeconds(rec);
  const std::optional<int> status = WaitAtMost(child, seconds);
  if (!status)
    return "SpamAssassin --lint did not end within " + std::to_string(seconds) + " s and was stopped: " + rec.ExePath;
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return {};
  const std::string how = WIFEXITED(*status) ? "exit code " + std::to_string(WEXITSTATUS(*status))
                                             : "signal " + std::to_string(WTERMSIG(*status));
  return "SpamAssassin --lint failed (" + how + ") for " + rec.ExePath + " with -c " + rec.ConfigDir + " -p " +
         rec.UserPrefs;
}

// The run would serve its metrics there; while a run holds the home, that run is what holds the port.
std::string MetricsProblem(const TIniRec& rec, const RuntimePaths& paths) {
  if (rec.MetricsListen.empty() || HomeLock::Held(paths.StateDirectory())) return {};
  ListenAddress address;
  try {
    address = ParseListenAddress(rec.MetricsListen);
  } catch (const NorvaneError&) {
    return {};  // not an address: the settings check names it
  }
  try {
    MetricsServer server([] { return std::string(); });
    server.listen(address);
  } catch (const NorvaneError& error) {
    return error.what();
  }
  return {};
}

void Report(const std::string& problem, int& count) {
  std::fprintf(stderr, "%s\n", problem.c_str());
  ++count;
}

}  // namespace

int RunSettingsCheck(const TIniRec& rec, const RuntimePaths& paths, const std::string& settingsWarning) {
  int problems = 0;
  if (!settingsWarning.empty()) Report(settingsWarning, problems);
  const std::string items = SettingsProblems(rec);
  if (!items.empty()) {
    Report("Norvane settings are not correct (or not yet set), please check the settings:", problems);
    for (size_t start = 0, end; (end = items.find("\r\n", start)) != std::string::npos; start = end + 2)
      std::fprintf(stderr, "%s\n", items.substr(start, end - start).c_str());
  }
  const std::string metrics = MetricsProblem(rec, paths);
  if (!metrics.empty()) Report(metrics, problems);
  const PrivateTempDirectory scratch(paths.TempDir);
  const std::string output = scratch.path() + "check.tmp";
  if (!rec.SpamdHosts.empty() && !IsPrivateSpamd(rec.SpamdHosts)) {
    for (const SpamdHost& host : ParseSpamdHosts(rec.SpamdHosts)) {
      TIniRec oneHost = rec;
      oneHost.SpamdHosts = host.name;
      const std::string why = host.error.empty() ? TrialScanProblem(oneHost, output, kSpamdSeconds) : host.error;
      if (!why.empty()) Report("Spamd host " + host.name + ": " + why, problems);
    }
  } else if (items.find("- SpamAssassin executable location") == std::string::npos) {
    std::string why = LintProblem(rec);
    // Our own daemon takes the configuration the lint read; when it cannot serve, the run (and the
    // trial scan below) falls back to the program, which works, so that is said but no problem.
    if (why.empty() && IsPrivateSpamd(rec.SpamdHosts)) {
      const SpamdPlan plan = PlanSpamd(rec, {.directory = scratch.path()});
      if (!plan.unusable.empty()) std::fprintf(stderr, "%s\n", plan.unusable.c_str());
    }
    if (why.empty()) why = TrialScanProblem(rec, output, ProgramSeconds(rec));
    if (!why.empty()) Report(why, problems);
  }
  if (problems != 0) return 1;
  std::printf("Norvane settings are correct.\n");
  return 0;
}

}  // namespace norvane
