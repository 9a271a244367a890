/*
 * Builds a unit file from a target description and installs or removes it through a queue of
 * steps. Steps of our own run directly one after the other; a systemctl step leaves the loop, and
 * the process's finished signal takes up the queue again. An error from either kind ends in
 * fail(), which drops the remaining steps, so a run has one outcome message and one exit status.
 * The members describe a single run, so a second one must not begin before finished() has come.
 */
#include "service/service_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "service/service_sandbox.h"
#include "service_unit_template.h"
#include "settings/settings_store.h"
#include "tools/norvane_error.h"
#include "tools/program_file.h"
#include "tools/unique_fd.h"
#include "tools/whole_file.h"

namespace norvane {

namespace {

// systemd refuses these in an executable's path; a control character would end the line.
bool UnitSafe(unsigned char c) { return c >= 0x20 && c != 0x7f && c != '"' && c != '\'' && c != '\\'; }

// A path inside the double quotes of a unit file line: '%' starts a systemd specifier.
std::string QuotedForUnit(const std::string& path) {
  // Checks byte by byte, so UTF-8 letters above 0x7f pass. A path such as /opt/50%/app becomes
  // /opt/50%%/app, which systemd reads back as a single percent sign.
  std::string quoted;
  for (const char c : path) {
    if (!UnitSafe(static_cast<unsigned char>(c))) RaiseSystemError(EINVAL);
    quoted += c == '%' ? "%%" : std::string(1, c);
  }
  return quoted;
}

void ReplaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
  // The search goes on behind the inserted value. A path that happens to contain the placeholder
  // is therefore not expanded again, and the loop comes to an end.
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

// A placeholder that stands on a line of its own; an empty value takes the line away.
void ReplaceLine(std::string& text, const std::string& placeholder, const std::string& line) {
  // The line break belongs to the searched text, so an empty value leaves no blank line behind.
  ReplaceAll(text, placeholder + "\n", line.empty() ? line : line + "\n");
}

// "-" lets systemd start the service when a path is missing; the run then says so itself.
std::string ReadWritePathsLine(const std::vector<std::string>& paths) {
  // The paths /a and /b give ReadWritePaths="-/a" "-/b"; without paths the line stays empty and
  // ReplaceLine drops it from the unit.
  std::string line;
  for (const std::string& path : paths)
    line += (line.empty() ? "ReadWritePaths=" : " ") + ("\"-" + QuotedForUnit(path) + "\"");
  return line;
}

// mkdir -p: every missing directory of path, mode 0755.
void MakeDirectories(const std::string& path) {
  // Starts at index 1 to skip the root slash. For /etc/systemd/system it makes /etc, then
  // /etc/systemd, then the whole path, where no further slash is found and substr takes
  // everything.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) RaiseSystemError(errno);
    if (slash == std::string::npos) return;
  }
}

std::string Failure(bool installing, const std::string& displayName, const std::string& errorText) {
  return "Service \"" + displayName + "\" failed to " + (installing ? "install" : "uninstall") + " with error: \"" +
         errorText + "\"";
}

}  // namespace

std::string ServiceInstallTarget::UnitDirectory() const { return SystemdRoot + "/etc/systemd/system"; }

std::string ServiceInstallTarget::UnitPath() const { return UnitDirectory() + "/" + Identity.ServiceName + ".service"; }

ServiceInstallTarget InstallTargetFromEnvironment(const ServiceIdentity& identity, const StartEnvironment& env) {
  RuntimePaths paths = HomePaths(env);
  TIniRec settings;
  LoadSettings(settings, paths);
  paths.DebugMode = settings.Debug == 1;
  // The empty last value means the running system; Systemctl keeps its default.
  ServiceInstallTarget target{identity, ProgramFilePath(), paths.AppDir, ServiceWritablePaths(settings, paths), {}};
  if (const char* root = std::getenv("NORVANE_SYSTEMD_ROOT"); root && *root) {
    target.SystemdRoot = root;
    // A relative root is completed with the current directory: "image" in /tmp becomes /tmp/image.
    // getcwd allocates the buffer itself when given no buffer and size 0, so it has to be freed
    // here.
    if (target.SystemdRoot.front() != '/') {
      char* cwd = ::getcwd(nullptr, 0);
      if (!cwd) RaiseSystemError(errno);
      target.SystemdRoot = std::string(cwd) + "/" + target.SystemdRoot;
      std::free(cwd);
    }
  }
  return target;
}

std::string UnitFileText(const ServiceInstallTarget& target) {
  std::string text = kServiceUnitTemplate;
  ReplaceAll(text, "@PROGRAM@", QuotedForUnit(target.ProgramPath));
  ReplaceLine(text, "@HOME_LINES@", "Environment=\"NORVANE_HOME=" + QuotedForUnit(target.Home) + "\"");
  // A single writable path below a home directory is enough to switch the protection from
  // read-only to no for the whole unit.
  const bool inHomes = std::any_of(target.WritablePaths.begin(), target.WritablePaths.end(), UnderHomeDirectories);
  ReplaceAll(text, "@PROTECT_HOME@", inHomes ? "no" : "read-only");
  ReplaceLine(text, "@READ_WRITE_PATHS@", ReadWritePathsLine(target.WritablePaths));
  return text;
}

ServiceInstallation::ServiceInstallation(ServiceInstallTarget target, bool silent, UserMessages& messages,
                                         QObject* parent)
    : QObject(parent), target_(std::move(target)), silent_(silent), messages_(messages) {
  // Standard error stays apart from standard output, because systemctlFinished quotes only the
  // former as the reason.
  systemctl_.setProcessChannelMode(QProcess::SeparateChannels);
  connect(&systemctl_, &QProcess::finished, this, &ServiceInstallation::systemctlFinished);
  connect(&systemctl_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // QProcess emits no finished signal when the program could not be started, so this is where
    // such a step ends. A crash emits both signals and is left to systemctlFinished; handling it
    // here too would report the failure twice.
    if (error == QProcess::FailedToStart) fail(systemctl_.errorString().toStdString());
  });
}

void ServiceInstallation::install() {
  const QString unit = QString::fromStdString(target_.Identity.ServiceName + ".service");
  // On the running system the queue is write, daemon-reload, enable; with an offline root it is
  // write, enable.
  std::deque<Step> steps{{{}, [this] { writeUnitFile(); }}};
  // An offline root has no running manager to reload.
  if (target_.SystemdRoot.empty()) steps.push_back({{"daemon-reload"}, {}});
  steps.push_back({{"enable", unit}, {}});
  begin(true, std::move(steps));
}

void ServiceInstallation::uninstall() {
  const QString unit = QString::fromStdString(target_.Identity.ServiceName + ".service");
  const std::string path = target_.UnitPath();
  std::deque<Step> steps{
      {{},
       [path] {
         // Looked up first so that a missing unit fails with the system's own error before
         // systemctl is called. lstat does not follow links, so a dangling link at this path still
         // counts as present and can be removed.
         struct stat status {};
         if (::lstat(path.c_str(), &status) != 0) RaiseSystemError(errno);
       }},
      {{"disable", unit}, {}},
      {{},
       [path] {
         if (::unlink(path.c_str()) != 0) RaiseSystemError(errno);
       }},
  };
  if (target_.SystemdRoot.empty()) steps.push_back({{"daemon-reload"}, {}});
  begin(false, std::move(steps));
}

void ServiceInstallation::begin(bool installing, std::deque<Step> steps) {
  installing_ = installing;
  // Cleared for each run, since fail() deletes the unit file when it is set during an install.
  unitCreated_ = false;
  steps_ = std::move(steps);
  runNextStep();
}

void ServiceInstallation::runNextStep() {
  while (!steps_.empty()) {
    // Moved out of the queue before it runs: fail() clears the queue, and the call that follows a
    // systemctl step must find the next step at the front.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (!step.action) {
      startSystemctl(step.systemctlArguments);
      return;
    }
    try {
      step.action();
    } catch (const NorvaneError& error) {
      fail(error.what());
      return;
    }
  }
  if (!silent_)
    messages_.showMessage(installing_ ? "Service installed successfully" : "Service uninstalled successfully");
  finish(0);
}

void ServiceInstallation::startSystemctl(const QStringList& arguments) {
  // Kept in a member for the error text, which is put together only after the process has ended.
  // With an offline root the command reads, for example, systemctl --root=/image enable x.service.
  runningArguments_ = arguments;
  if (!target_.SystemdRoot.empty())
    runningArguments_.prepend("--root=" + QFile::decodeName(target_.SystemdRoot.c_str()));
  // Checked before the start so that a missing systemctl gets this text and not the one from
  // QProcess.
  if (::access(target_.Systemctl.c_str(), X_OK) != 0) {
    fail("Unable to find application systemctl");
    return;
  }
  systemctl_.start(QFile::decodeName(target_.Systemctl.c_str()), runningArguments_);
}

void ServiceInstallation::systemctlFinished(int exitCode, QProcess::ExitStatus exitStatus) {
  if (exitStatus == QProcess::NormalExit && exitCode == 0) {
    runNextStep();
    return;
  }
  // An exit code of 1 from enable reads "systemctl enable x.service failed (exit code 1)."; what
  // systemctl wrote to standard error follows on a new line.
  std::string text = "systemctl " + runningArguments_.join(' ').toStdString() +
                     (exitStatus == QProcess::NormalExit ? " failed (exit code " + std::to_string(exitCode) + ")."
                                                         : " was ended by a signal.");
  const QByteArray reason = systemctl_.readAllStandardError().trimmed();
  if (!reason.isEmpty()) text += "\r\n" + reason.toStdString();
  fail(text);
}

void ServiceInstallation::fail(const std::string& errorText) {
  // Nothing half-installed stays behind: a later install would find it and refuse.
  if (installing_ && unitCreated_) ::unlink(target_.UnitPath().c_str());
  // Reset after the removal, so the file is not deleted a second time.
  unitCreated_ = false;
  steps_.clear();
  messages_.showError(Failure(installing_, target_.Identity.ServiceDisplayName, errorText));
  finish(1);
}

void ServiceInstallation::finish(int exitStatus) {
  // Queued because an action step can fail inside install() or uninstall(), before the caller has
  // entered its event loop.
  QMetaObject::invokeMethod(
      this, [this, exitStatus] { emit finished(exitStatus); }, Qt::QueuedConnection);
}

void ServiceInstallation::writeUnitFile() {
  const std::string text = UnitFileText(target_);
  MakeDirectories(target_.UnitDirectory());
  const std::string path = target_.UnitPath();
  // O_EXCL turns an existing file, or a link of that name, into an error instead of overwriting
  // it. unitCreated_ is still false then, so fail() leaves that file alone.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) RaiseSystemError(errno);
  // Set as soon as the file exists, so an error in one of the steps below makes fail() remove the
  // partial file.
  unitCreated_ = true;
  // The mode given to open is reduced by the umask: 077 would leave 0600. fchmod sets 0644
  // regardless.
  if (::fchmod(fd.get(), 0644) != 0) RaiseSystemError(errno);
  if (!WriteAll(fd.get(), text)) RaiseSystemError(errno);
  // Some write errors show only at fsync or close, so both are checked before systemctl gets to
  // see the file. release() gives up ownership first, so the descriptor is not closed twice.
  if (::fsync(fd.get()) != 0) RaiseSystemError(errno);
  if (::close(fd.release()) != 0) RaiseSystemError(errno);
}

}  // namespace norvane
