/*
 * Splits a comma-separated setting into trimmed items and turns each into a socket path, a TCP
 * address with port, or an error text. The list check and the search for plain network hosts use
 * the same parser, so they judge an item as the parsed list does. Empty items are the difference:
 * parsing drops them, the check fails on them.
 */
#include "settings/spamd_host_list.h"

#include <QHostAddress>
#include <algorithm>

#include "tools/text_utils.h"

namespace norvane {

namespace {

bool ParsePort(std::string_view text, uint16_t& port) {
  // Five digits keep value at 99999 or less, so it cannot overflow before the range test.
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

constexpr std::string_view kTlsPrefix = "ssl:";

// item must not be empty, because front() is read; both callers test that first.
SpamdHost ParseItem(std::string_view item) {
  SpamdHost host;
  // Copied before the prefix is cut, so name and the error text keep "ssl:".
  host.name = std::string(item);
  // Any letter case: "SSL:host:783" read as a plain host would send the mail in the clear.
  if (item.size() >= kTlsPrefix.size() && EqualsNoCase(item.substr(0, kTlsPrefix.size()), kTlsPrefix)) {
    host.tls = true;
    item.remove_prefix(kTlsPrefix.size());
  } else if (item.front() == '/') {
    host.socketPath = host.name;
    return host;
  }
  // The last colon starts the port, so "::1:783" and "[::1]:783" both name ::1.
  const size_t colon = item.rfind(':');
  std::string_view address = item.substr(0, colon == std::string_view::npos ? 0 : colon);
  bool ok = colon != std::string_view::npos && ParsePort(item.substr(colon + 1), host.port) && !address.empty() &&
            address.find_first_of(" \t/") == std::string_view::npos;
  if (ok && (address.front() == '[' || address.back() == ']')) {
    // "[::1]" becomes "::1"; a lone bracket or an empty pair is refused.
    ok = address.size() > 2 && address.front() == '[' && address.back() == ']';
    address = address.substr(1, address.size() - 2);
  }
  if (!ok) {
    // ParsePort may already have stored a port, as for ":783", which fails only on its empty
    // address.
    host.port = 0;
    host.tls = false;
    host.error = "Spamd host " + host.name + " is not host:port, ssl:host:port or /socket/path.";
    return host;
  }
  host.address = std::string(address);
  return host;
}

// The items between the commas, blanks around each removed; empty ones included.
std::vector<std::string_view> Items(std::string_view setting) {
  // An empty setting still gives one empty item, so IsSpamdHostList is false for it.
  std::vector<std::string_view> items;
  while (true) {
    const size_t comma = setting.find(',');
    items.push_back(TrimBlanks(setting.substr(0, comma)));
    if (comma == std::string_view::npos) return items;
    setting.remove_prefix(comma + 1);
  }
}

}  // namespace

std::vector<SpamdHost> ParseSpamdHosts(std::string_view setting) {
  std::vector<SpamdHost> hosts;
  for (const std::string_view item : Items(setting)) {
    if (!item.empty()) hosts.push_back(ParseItem(item));
  }
  return hosts;
}

bool IsSpamdHostList(std::string_view setting) {
  const std::vector<std::string_view> items = Items(setting);
  return std::all_of(items.begin(), items.end(),
                     [](std::string_view item) { return !item.empty() && ParseItem(item).error.empty(); });
}

std::vector<std::string> UnencryptedNetworkHosts(std::string_view setting) {
  std::vector<std::string> hosts;
  for (const SpamdHost& host : ParseSpamdHosts(setting)) {
    // An empty address means a Unix socket or an item with an error.
    if (host.address.empty() || host.tls || host.address == "localhost") continue;
    // A host name does not parse as an address, so it is not loopback and gets listed.
    const QHostAddress address(QString::fromStdString(host.address));
    if (!address.isLoopback()) hosts.push_back(host.name);
  }
  return hosts;
}

bool IsPrivateSpamd(std::string_view setting) { return TrimBlanks(setting) == kPrivateSpamdHosts; }

}  // namespace norvane
