#pragma once

// The install and uninstall runs: the unit file of the service and systemctl around it.

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "service/service_identity.h"
#include "settings/app_paths.h"
#include "settings/user_messages.h"

namespace norvane {

struct ServiceInstallTarget {
  ServiceIdentity Identity;
  std::string ProgramPath;                 // ExecStart: the program file's absolute path
  std::string Home;                        // NORVANE_HOME: the install run's AppDir
  std::vector<std::string> WritablePaths;  // ReadWritePaths: what the home's settings name
  std::string SystemdRoot;                 // empty: the running system; else an offline root for systemctl --root
  std::string Systemctl = "/usr/bin/systemctl";

  std::string UnitDirectory() const;  // SystemdRoot + "/etc/systemd/system"
  std::string UnitPath() const;       // UnitDirectory() + "/" + ServiceName + ".service"
};

// This program file, the home that env gives with the paths its settings name for
// the service to write, and the offline root that NORVANE_SYSTEMD_ROOT names (for
// packagers and tests; only the install and uninstall runs read it).
// Raises NorvaneError when the program file's path cannot be read. Main thread.
ServiceInstallTarget InstallTargetFromEnvironment(const ServiceIdentity& identity, const StartEnvironment& env);

// The unit file's text: the template with the program, the home and the writable
// paths filled in, quoted for systemd; the home directories stay read-only unless a
// writable path lies in them. Raises NorvaneError (EINVAL) for a path that systemd
// cannot take (a quote, a backslash or a control character). Any thread.
std::string UnitFileText(const ServiceInstallTarget& target);

// One install or uninstall run. The outcome goes to the messages ("Service installed
// successfully", or the failure with the system's error text); silent drops only the
// success message. A failed install leaves no unit file behind. The systemctl steps run
// as child processes, so the event loop keeps running. Main thread.
class ServiceInstallation final : public QObject {
  Q_OBJECT

 public:
  ServiceInstallation(ServiceInstallTarget target, bool silent, UserMessages& messages, QObject* parent = nullptr);

  // Writes the unit file (an existing one is the "already exists" failure), then
  // daemon-reload and enable; does not start the service.
  void install();
  // disable, removes the unit file (a missing one is the "does not exist" failure), then
  // daemon-reload.
  void uninstall();

 signals:
  // 0 on success, 1 on failure, after the message. Always queued.
  void finished(int exitStatus);

 private:
  // A step is either a systemctl command or an action of our own that may raise NorvaneError.
  struct Step {
    QStringList systemctlArguments;
    std::function<void()> action;
  };

  void begin(bool installing, std::deque<Step> steps);
  void runNextStep();
  void startSystemctl(const QStringList& arguments);
  void systemctlFinished(int exitCode, QProcess::ExitStatus exitStatus);
  void fail(const std::string& errorText);
  void finish(int exitStatus);
  void writeUnitFile();

  ServiceInstallTarget target_;
  bool silent_;
  UserMessages& messages_;
  bool installing_ = true;
  bool unitCreated_ = false;
  std::deque<Step> steps_;
  QStringList runningArguments_;
  QProcess systemctl_;
};

}  // namespace norvane
