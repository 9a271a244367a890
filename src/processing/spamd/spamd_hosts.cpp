/*
 * Orders the hosts for one scan and remembers which ones failed lately. failed() and succeeded()
 * set and clear a rest per host name, and the next order() uses these rests to move hosts to the
 * back.
 */
#include "processing/spamd/spamd_hosts.h"

#include <algorithm>

namespace norvane {

bool SpamdHostRotation::resting(const std::string& name, const QDateTime& now) const {
  const auto found = restUntil_.find(name);
  return found != restUntil_.end() && now < found->second;
}

std::vector<SpamdHost> SpamdHostRotation::order(const std::vector<SpamdHost>& hosts) {
  const QDateTime now = clock_.now();
  // Rests of hosts no longer in the list go as well as expired ones, so old settings leave nothing
  // behind.
  std::erase_if(restUntil_, [&](const auto& entry) {
    return now >= entry.second ||
           std::none_of(hosts.begin(), hosts.end(), [&](const SpamdHost& h) { return h.name == entry.first; });
  });
  std::vector<SpamdHost> working;
  std::vector<SpamdHost> restingHosts;
  for (const SpamdHost& host : hosts) (resting(host.name, now) ? restingHosts : working).push_back(host);
  if (!working.empty()) {
    // With working hosts A, B, C and turn_ at 4, 4 % 3 = 1 gives B, C, A.
    std::rotate(working.begin(), working.begin() + static_cast<std::ptrdiff_t>(turn_ % working.size()), working.end());
  }
  ++turn_;
  working.insert(working.end(), restingHosts.begin(), restingHosts.end());
  return working;
}

void SpamdHostRotation::failed(const std::string& name) { restUntil_[name] = clock_.now().addSecs(kRestSeconds); }

void SpamdHostRotation::succeeded(const std::string& name) { restUntil_.erase(name); }

}  // namespace norvane
