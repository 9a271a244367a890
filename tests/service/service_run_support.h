#pragma once

// The built program's service run driven as systemd would drive it: a notify socket that
// collects what the program reports, and a run on a home of its own.

#include <QProcess>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "tools/unique_fd.h"

namespace norvane::test {

// A bound datagram socket collecting what the program tells systemd.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path);
  bool bound() const { return bound_; }
  // Every datagram received so far, in order.
  const std::vector<std::string>& messages();
  bool received(const std::string& text);

 private:
  std::string path_;
  UniqueFd fd_;
  bool bound_ = false;
  std::vector<std::string> messages_;
};

std::string ProgramPath();  // the built program

// The program in service mode without installing, on the home, telling home/notify.
void StartServiceRun(QProcess& program, const TempHome& home);

// A service run on its own home: norvane.ini names a watched directory, the log home/n.log, and
// a stand-in classifier script home/classify. The run is killed if still going at the end.
class ServiceRunHome {
 public:
  ServiceRunHome();
  ~ServiceRunHome();

  // Writes norvane.ini watching home/watched with the given classifier body; extra lines go
  // first into [settings] and [spamassassin] (the first of repeated keys counts).
  void writeIni(const std::string& watched, const std::string& classifier, const std::string& settings = "",
                const std::string& spamassassin = "");
  // Starts the run and waits until it reports READY=1.
  bool start();
  void signal(int number);
  // Waits for text on standard error, where the entries go when no journal listens.
  bool errorsSay(const std::string& text);
  // Waits until the log holds a line for path.
  bool logged(const std::string& path);

  TempHome home;
  NotifySocket notify{home.file("notify")};
  QProcess program;
  std::string errors;
};

// Without a journal to write to, the run's entries go to standard error.
bool JournalListens();

}  // namespace norvane::test
