/*
 * Parses address texts and compares host and port, or expects NorvaneError. A lone port means
 * loopback.
 */
#include "settings/listen_address.h"

#include <gtest/gtest.h>

#include "tools/norvane_error.h"

namespace norvane {
namespace {

TEST(ListenAddress, PortAloneIsLoopbackAndAnAddressIsTakenAsWritten) {
  const struct {
    const char* text;
    const char* host;  // empty: refused
    quint16 port;
  } cases[] = {
      {"9863", "127.0.0.1", 9863},     {"127.0.0.1:9863", "127.0.0.1", 9863},
      {" 0.0.0.0:80 ", "0.0.0.0", 80}, {"[::1]:9863", "::1", 9863},
      {"::1:9863", "::1", 9863},       {"localhost:9863", "", 0},
      {"127.0.0.1:", "", 0},           {"127.0.0.1:70000", "", 0},
      {"127.0.0.1:-1", "", 0},         {"nine", "", 0},
  };
  for (const auto& c : cases) {
    // An empty expected host marks a text that must throw.
    if (!*c.host) {
      EXPECT_THROW(ParseListenAddress(c.text), NorvaneError) << c.text;
      continue;
    }
    // The last colon separates the port, so "::1:9863" gives host "::1" even without brackets.
    const ListenAddress address = ParseListenAddress(c.text);
    EXPECT_EQ(address.host.toString().toStdString(), c.host) << c.text;
    EXPECT_EQ(address.port, c.port) << c.text;
  }
}

}  // namespace
}  // namespace norvane
