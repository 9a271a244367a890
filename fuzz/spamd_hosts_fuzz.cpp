// The SpamdHosts grammar on any setting: every item is exactly one kind of host or names its
// error, an item named ssl: is never taken for a plain host, the items written back read the
// same, and the warning names only plain TCP hosts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "settings/spamd_host_list.h"

namespace {

using norvane::SpamdHost;

bool SameHost(const SpamdHost& a, const SpamdHost& b) {
  return a.name == b.name && a.socketPath == b.socketPath && a.address == b.address && a.port == b.port &&
         a.tls == b.tls && a.error == b.error;
}

bool StartsWithTlsPrefix(const std::string& name) {
  if (name.size() < 4) return false;
  std::string head = name.substr(0, 4);
  std::transform(head.begin(), head.end(), head.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return head == "ssl:";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string setting(reinterpret_cast<const char*>(data), size);
  const std::vector<SpamdHost> hosts = norvane::ParseSpamdHosts(setting);
  std::string written;
  bool allHosts = true;
  for (const SpamdHost& host : hosts) {
    FUZZ_CHECK(!host.name.empty() && host.name.find(',') == std::string::npos);
    FUZZ_CHECK(host.name.front() != ' ' && host.name.front() != '\t');
    FUZZ_CHECK(host.name.back() != ' ' && host.name.back() != '\t');
    const int kinds = !host.error.empty() + !host.socketPath.empty() + !host.address.empty();
    FUZZ_CHECK(kinds == 1);
    FUZZ_CHECK(host.address.empty() == (host.port == 0));
    FUZZ_CHECK(!host.tls || !host.address.empty());
    // An item written as TLS is TLS or refused: never a plain host that sends the mail in the clear.
    if (StartsWithTlsPrefix(host.name)) FUZZ_CHECK(host.tls || !host.error.empty());
    if (!host.socketPath.empty()) FUZZ_CHECK(host.socketPath == host.name && host.name.front() == '/');
    allHosts = allHosts && host.error.empty();
    written += (written.empty() ? "" : ",") + host.name;
  }
  const std::vector<SpamdHost> again = norvane::ParseSpamdHosts(written);
  FUZZ_CHECK(again.size() == hosts.size());
  for (size_t i = 0; i < hosts.size(); ++i) FUZZ_CHECK(SameHost(hosts[i], again[i]));
  if (norvane::IsSpamdHostList(setting)) FUZZ_CHECK(allHosts && !hosts.empty());
  for (const std::string& name : norvane::UnencryptedNetworkHosts(setting)) {
    FUZZ_CHECK(std::any_of(hosts.begin(), hosts.end(), [&](const SpamdHost& host) {
      return host.name == name && !host.tls && !host.address.empty();
    }));
  }
  return 0;
}
