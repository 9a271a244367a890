#pragma once

// The built program driven as a process: where it is, one run of it with what it printed so far,
// and the printed text cut into lines and tab-separated fields.

#include <QProcess>
#include <string>
#include <vector>

namespace norvane::test {

std::string ProgramPath();

std::vector<std::string> Lines(const std::string& text, const std::string& ending);
std::vector<std::string> Fields(const std::string& line);

// A console run of the program with NORVANE_HOME at home. The destructor kills a run still going.
class ConsoleProgram {
 public:
  explicit ConsoleProgram(const std::string& home);
  // Starts the run; false when it did not report an active monitor in time.
  bool start();
  // Reads what the program printed since the last call into out and err.
  void pump();
  // The message paths of the lines printed on standard output so far.
  std::vector<std::string> handledPaths();
  qint64 pid() const { return process_.processId(); }
  QProcess& process() { return process_; }

  std::string out;
  std::string err;

 private:
  QProcess process_;
};

}  // namespace norvane::test
