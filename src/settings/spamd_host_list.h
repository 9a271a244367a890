#pragma once

// The grammar of the SpamdHosts setting, shared by the settings check and the spamd client.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

// One item of the SpamdHosts setting: "host:port" (an IPv6 address with or without
// brackets), the same behind "ssl:" for TLS, or an absolute Unix socket path.
struct SpamdHost {
  std::string name;        // the item as written, blanks around it removed
  std::string socketPath;  // set for a Unix socket
  std::string address;     // set for TCP: a host name or an address
  uint16_t port = 0;
  bool tls = false;   // TCP with TLS, the server's certificate checked against address
  std::string error;  // set when the item names no usable host: the scan's failure text
};

// Splits the comma-separated setting; empty items are dropped. Never fails: a bad
// item comes back with its error set. Any thread.
std::vector<SpamdHost> ParseSpamdHosts(std::string_view setting);

// The value alone that asks for a spamd of our own, started and looked after by the run.
inline constexpr std::string_view kPrivateSpamdHosts = "private";
// True when setting is kPrivateSpamdHosts, blanks around it aside. Any thread.
bool IsPrivateSpamd(std::string_view setting);

// True when every item of the setting names a host and none is empty. Any thread.
bool IsSpamdHostList(std::string_view setting);

// The plain TCP hosts of the setting whose address is not on the loopback, as written
// ("host:port"). No name is looked up: only "localhost" and loopback addresses count as
// local. Any thread.
std::vector<std::string> UnencryptedNetworkHosts(std::string_view setting);

}  // namespace norvane
