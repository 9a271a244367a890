#pragma once

#include <QDateTime>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/clock.h"

namespace norvane {

// One item of the SpamdHosts setting: "host:port" (an IPv6 address with or without
// brackets) or an absolute Unix socket path.
struct SpamdHost {
  std::string name;        // the item as written, blanks around it removed
  std::string socketPath;  // set for a Unix socket
  std::string address;     // set for TCP: a host name or an address
  uint16_t port = 0;
  std::string error;  // set when the item names no usable host: the scan's failure text
};

// Splits the comma-separated setting; empty items are dropped. Never fails: a bad
// item comes back with its error set. Any thread.
std::vector<SpamdHost> ParseSpamdHosts(std::string_view setting);

// Spreads scans over the hosts in turn and rests a failing host for 30 s. Main thread.
class SpamdHostRotation {
 public:
  static constexpr int kRestSeconds = 30;

  explicit SpamdHostRotation(const Clock& clock) : clock_(clock) {}

  // The hosts one scan tries, in order: the working ones starting with the next in
  // turn, then the resting ones as a last resort.
  std::vector<SpamdHost> order(const std::vector<SpamdHost>& hosts);
  void failed(const std::string& name);
  void succeeded(const std::string& name);

 private:
  bool resting(const std::string& name, const QDateTime& now) const;

  const Clock& clock_;
  std::map<std::string, QDateTime> restUntil_;
  uint64_t turn_ = 0;
};

}  // namespace norvane
