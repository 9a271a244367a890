/*
 * Checks how a comma-separated list of spamd hosts is split into entries, and which of them would
 * be reached over the network without TLS. An item that cannot be read still yields an entry, with
 * its error text set and no address.
 */
#include "settings/spamd_host_list.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(ParseSpamdHosts, ReadsEveryFormIgnoringBlanksAndEmptyItems) {
  // In "::1:785" without brackets the last colon separates the port, giving ::1 and 785.
  const auto hosts = ParseSpamdHosts(" 127.0.0.1:1783 , /run/spamd.sock,, \tmail.example:783 ,[::1]:784,::1:785");
  ASSERT_EQ(hosts.size(), 5u);
  EXPECT_EQ(hosts[0].name, "127.0.0.1:1783");
  EXPECT_EQ(hosts[0].address, "127.0.0.1");
  EXPECT_EQ(hosts[0].port, 1783);
  EXPECT_EQ(hosts[1].socketPath, "/run/spamd.sock");
  EXPECT_TRUE(hosts[1].address.empty());
  EXPECT_EQ(hosts[2].address, "mail.example");
  EXPECT_EQ(hosts[2].port, 783);
  EXPECT_EQ(hosts[3].address, "::1");
  EXPECT_EQ(hosts[3].port, 784);
  EXPECT_EQ(hosts[4].address, "::1");
  EXPECT_EQ(hosts[4].port, 785);
  for (const SpamdHost& host : hosts) {
    EXPECT_EQ(host.error, "") << host.name;
    EXPECT_FALSE(host.tls) << host.name;
  }
  // Nothing but blanks and commas gives an empty list, not an entry with an error.
  EXPECT_TRUE(ParseSpamdHosts(" , ").empty());
}

TEST(ParseSpamdHosts, ReadsTlsItemsInAnyLetterCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"ssl:spamd.example:783", "spamd.example"}, {"SSL:127.0.0.1:783", "127.0.0.1"}, {"Ssl:[::1]:783", "::1"}};
  for (const auto& [item, address] : cases) {
    const auto hosts = ParseSpamdHosts(item);
    ASSERT_EQ(hosts.size(), 1u) << item;
    EXPECT_EQ(hosts[0].error, "") << item;
    EXPECT_TRUE(hosts[0].tls) << item;
    // The name keeps the item as written, prefix and brackets included, while the address has lost
    // both.
    EXPECT_EQ(hosts[0].name, item);
    EXPECT_EQ(hosts[0].address, address);
    EXPECT_EQ(hosts[0].port, 783);
  }
}

TEST(UnencryptedNetworkHosts, NamesPlainTcpHostsOffTheLoopbackWithoutLookingNamesUp) {
  EXPECT_EQ(UnencryptedNetworkHosts("127.0.0.1:783, 127.8.0.1:783, [::1]:783, localhost:783, /run/spamd.sock, "
                                    "ssl:10.0.0.5:783, 10.0.0.6:783, spamd.example:783, [fe80::1]:783, bad"),
            (std::vector<std::string>{"10.0.0.6:783", "spamd.example:783", "[fe80::1]:783"}));
}

TEST(ParseSpamdHosts, NamesItemsThatAreNoHost) {
  for (const char* item :
       {"host", "host:", "host:0", "host:65536", "host:78x", ":783", "[::1", "[::1]783", "[]:783", "[::1]:", "::1]:783",
        "my host:783", "relative/spamd.sock", "ssl:", "ssl:host", "ssl:/run/spamd.sock", "ssl::783"}) {
    const auto hosts = ParseSpamdHosts(item);
    ASSERT_EQ(hosts.size(), 1u) << item;
    EXPECT_EQ(hosts[0].error, "Spamd host " + std::string(item) + " is not host:port, ssl:host:port or /socket/path.");
    // Items with the ssl: prefix must also end with tls unset once they are refused.
    EXPECT_TRUE(hosts[0].address.empty() && hosts[0].socketPath.empty() && !hosts[0].tls) << item;
  }
}

}  // namespace
}  // namespace norvane
