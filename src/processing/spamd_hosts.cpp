/*
 * Turns the comma-separated host setting into SpamdHost entries and decides in which order a scan
 * tries them. An item that cannot be understood stays in the list with its error text and port 0,
 * so that the mistake can be reported when its turn comes. The rotation knows hosts by name, the
 * item as written, so equal entries rest together.
 */
#include "processing/spamd_hosts.h"

#include <algorithm>

namespace norvane {

namespace {

constexpr uint16_t kDefaultSpamdPort = 783;

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Takes 1 to 65535 and writes port only on success. Five digits are at most 99,999, so the 32-bit
// sum cannot overflow.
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

// The item must not be empty, as its first character picks the form: a slash for a socket path, a
// bracket for an IPv6 address, otherwise host with an optional port.
SpamdHost ParseItem(std::string_view item) {
  SpamdHost host;
  host.name = std::string(item);
  if (item.front() == '/') {
    host.socketPath = host.name;
    return host;
  }
  std::string_view address = item;
  std::string_view port;
  bool bad = item.find('/') != std::string_view::npos;
  if (item.front() == '[') {
    const size_t close = item.find(']');
    // A closing bracket at position 1 means "[]", an empty address.
    bad = bad || close == std::string_view::npos || close == 1;
    if (!bad) {
      // For "[::1]:784" close is 4, which gives the address "::1" and leaves ":784"; for "[::1]"
      // nothing is left and the default port stays.
      address = item.substr(1, close - 1);
      const std::string_view rest = item.substr(close + 1);
      if (!rest.empty()) {
        bad = rest.front() != ':';
        port = rest.substr(1);
        if (port.empty()) bad = true;
      }
    }
  } else if (const size_t colon = item.find(':'); colon != std::string_view::npos) {
    // More than one colon is an IPv6 address without brackets: its port would be a guess.
    bad = bad || item.find(':', colon + 1) != std::string_view::npos || colon == 0;
    address = item.substr(0, colon);
    port = item.substr(colon + 1);
    // A colon with nothing after it is an error, not a request for the default port.
    if (port.empty()) bad = true;
  }
  host.port = kDefaultSpamdPort;
  if (!bad && !port.empty()) bad = !ParsePort(port, host.port);
  if (bad) {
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
    // Empty items are skipped: "a, ,b," gives two hosts, and a blank setting gives none.
    if (!item.empty()) hosts.push_back(ParseItem(item));
    if (comma == std::string_view::npos) break;
    setting.remove_prefix(comma + 1);
  }
  return hosts;
}

bool SpamdHostRotation::resting(const std::string& name, const QDateTime& now) const {
  const auto found = restUntil_.find(name);
  // At the exact end of its rest a host already counts as working.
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
    // The remainder follows the number of working hosts at this moment: turn_ 5 starts at the
    // third of three, but at the second of two.
    std::rotate(working.begin(), working.begin() + static_cast<std::ptrdiff_t>(turn_ % working.size()), working.end());
  }
  ++turn_;
  working.insert(working.end(), restingHosts.begin(), restingHosts.end());
  return working;
}

// Another failure during a rest starts the full time again from now.
void SpamdHostRotation::failed(const std::string& name) { restUntil_[name] = clock_.now().addSecs(kRestSeconds); }

void SpamdHostRotation::succeeded(const std::string& name) { restUntil_.erase(name); }

}  // namespace norvane
