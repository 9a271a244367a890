#include "processing/spamd/spamd_hosts.h"

#include <algorithm>

namespace norvane {

namespace {

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool ParsePort(std::string_view text, uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

SpamdHost ParseItem(std::string_view item) {
  SpamdHost host;
  host.name = std::string(item);
  if (item.front() == '/') {
    host.socketPath = host.name;
    return host;
  }
  // The last colon starts the port, so "::1:783" and "[::1]:783" both name ::1.
  const size_t colon = item.rfind(':');
  std::string_view address = item.substr(0, colon == std::string_view::npos ? 0 : colon);
  bool ok = colon != std::string_view::npos && ParsePort(item.substr(colon + 1), host.port) && !address.empty() &&
            address.find_first_of(" \t/") == std::string_view::npos;
  if (ok && (address.front() == '[' || address.back() == ']')) {
    ok = address.size() > 2 && address.front() == '[' && address.back() == ']';
    address = address.substr(1, address.size() - 2);
  }
  if (!ok) {
    host.port = 0;
    host.error = "Spamd host " + host.name + " is not host:port or /socket/path.";
    return host;
  }
  host.address = std::string(address);
  return host;
}

}  // namespace

std::vector<SpamdHost> ParseSpamdHosts(std::string_view setting) {
  std::vector<SpamdHost> hosts;
  while (true) {
    const size_t comma = setting.find(',');
    const std::string_view item = Trimmed(setting.substr(0, comma));
    if (!item.empty()) hosts.push_back(ParseItem(item));
    if (comma == std::string_view::npos) break;
    setting.remove_prefix(comma + 1);
  }
  return hosts;
}

bool SpamdHostRotation::resting(const std::string& name, const QDateTime& now) const {
  const auto found = restUntil_.find(name);
  return found != restUntil_.end() && now < found->second;
}

std::vector<SpamdHost> SpamdHostRotation::order(const std::vector<SpamdHost>& hosts) {
  const QDateTime now = clock_.now();
  std::erase_if(restUntil_, [&](const auto& entry) {
    return now >= entry.second ||
           std::none_of(hosts.begin(), hosts.end(), [&](const SpamdHost& h) { return h.name == entry.first; });
  });
  std::vector<SpamdHost> working;
  std::vector<SpamdHost> restingHosts;
  for (const SpamdHost& host : hosts) (resting(host.name, now) ? restingHosts : working).push_back(host);
  if (!working.empty()) {
    std::rotate(working.begin(), working.begin() + static_cast<std::ptrdiff_t>(turn_ % working.size()), working.end());
  }
  ++turn_;
  working.insert(working.end(), restingHosts.begin(), restingHosts.end());
  return working;
}

void SpamdHostRotation::failed(const std::string& name) { restUntil_[name] = clock_.now().addSecs(kRestSeconds); }

void SpamdHostRotation::succeeded(const std::string& name) { restUntil_.erase(name); }

}  // namespace norvane
