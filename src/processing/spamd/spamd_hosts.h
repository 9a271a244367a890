#pragma once

#include <QDateTime>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "settings/spamd_host_list.h"
#include "tools/clock.h"

namespace norvane {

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
