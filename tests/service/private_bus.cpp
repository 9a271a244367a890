#include "private_bus.h"

#include <QFile>

namespace norvane::test {

namespace {

constexpr int kStartMs = 10000;

std::string BusConfig(const std::string& socketPath) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>custom</type>\n"
         "  <listen>unix:path=" +
         socketPath +
         "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

// The first line the process prints, or empty when it prints none in time.
QByteArray FirstLine(QProcess& process) {
  // The limit holds for each wait, so a line that arrives in pieces may take longer in all.
  while (!process.canReadLine())
    if (!process.waitForReadyRead(kStartMs)) return {};
  return process.readLine().trimmed();
}

}  // namespace

PrivateBus::PrivateBus(const std::vector<std::string>& units, bool withManager)
    : savedAddress_(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")),
      hadAddress_(qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS")) {
  if (!FileExists("/usr/bin/dbus-daemon")) {
    failure_ = "dbus-daemon is not installed";
    return;
  }
  const std::string config = dir_.write("bus.conf", BusConfig(dir_.file("bus")));
  daemon_.start("/usr/bin/dbus-daemon",
                {"--nofork", "--print-address", "--config-file=" + QFile::decodeName(config.c_str())});
  const QByteArray address = FirstLine(daemon_);
  if (address.isEmpty()) {
    failure_ = "dbus-daemon did not start";
    return;
  }
  if (withManager) {
    QStringList arguments{QString::fromUtf8(address)};
    for (const std::string& unit : units) arguments << QString::fromStdString(unit);
    manager_.start(FAKE_SYSTEMD, arguments);
    if (FirstLine(manager_) != "ready") {
      failure_ = "the stand-in manager did not start";
      return;
    }
  }
  // Set last, so it never names a bus that did not come up.
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
}

PrivateBus::~PrivateBus() {
  // An unset variable and an empty one read alike through qgetenv, hence the separate flag.
  if (hadAddress_)
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", savedAddress_);
  else
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  // The manager is a client of the daemon, so it ends first.
  for (QProcess* process : {&manager_, &daemon_}) {
    if (process->state() == QProcess::NotRunning) continue;
    process->kill();
    process->waitForFinished(kStartMs);
  }
}

}  // namespace norvane::test
