#pragma once

// Fixtures of the directory monitor tests: a recorder of what the monitor reports, plain file
// operations that fail the test when the disk refuses them, and the process's descriptor count.

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "monitor/dir_monitor.h"

namespace norvane::test {

struct Change {
  TAction action;
  std::string name;
  friend bool operator==(const Change&, const Change&) = default;
};
void PrintTo(const Change& change, std::ostream* out);

// Records every OnChange and Warning of a monitor.
class ChangeRecorder {
 public:
  explicit ChangeRecorder(TDirMonitor& monitor);
  // Runs the event loop until count changes in all have arrived; false on timeout. The loop
  // sleeps until the monitor's next signal, so it wakes as soon as a change is reported.
  bool WaitForChanges(std::size_t count);
  bool WaitForWarning();

  std::vector<Change> changes;
  std::vector<std::string> warnings;

 private:
  bool RunUntil(const std::function<bool()>& done);

  TDirMonitor& monitor_;
};

void Touch(const std::string& path);  // creates an empty file
void Append(const std::string& path, const std::string& bytes);
void MakeDir(const std::string& path);
void Move(const std::string& from, const std::string& to);
void Remove(const std::string& path);  // a file

// The descriptors this process holds open.
std::size_t OpenDescriptorCount();

}  // namespace norvane::test
