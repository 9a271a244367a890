/*
 * Checks the order in which a rotation offers spamd hosts, on a clock moved by hand. Each order()
 * call moves the turn on, so every expectation depends on the calls before it and none can be
 * dropped or swapped.
 */
#include "processing/spamd/spamd_hosts.h"

#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

namespace norvane {
namespace {

std::vector<std::string> Names(const std::vector<SpamdHost>& hosts) {
  std::vector<std::string> names;
  for (const SpamdHost& host : hosts) names.push_back(host.name);
  return names;
}

using Names_ = std::vector<std::string>;

TEST(SpamdHostRotation, TakesWorkingHostsInTurnAndFailingOnesLastForThirtySeconds) {
  test::FixedClock clock(QDateTime(QDate(2026, 12, 16), QTime(9, 0, 0)));
  SpamdHostRotation rotation(clock);
  const auto hosts = ParseSpamdHosts("a,b,c");
  EXPECT_EQ(Names(rotation.order(hosts)), (Names_{"a", "b", "c"}));
  EXPECT_EQ(Names(rotation.order(hosts)), (Names_{"b", "c", "a"}));

  rotation.failed("b");
  // The third call would start at c with three working hosts; with only a and c in the turn it
  // starts at a.
  EXPECT_EQ(Names(rotation.order(hosts)), (Names_{"a", "c", "b"}));
  EXPECT_EQ(Names(rotation.order(hosts)), (Names_{"c", "a", "b"}));
  clock.set(clock.now().addSecs(29));
  EXPECT_EQ(Names(rotation.order(hosts)), (Names_{"a", "c", "b"}));
  clock.set(clock.now().addSecs(1));
  EXPECT_EQ(Names(rotation.order(hosts)), (Names_{"c", "a", "b"}));
  // This line proves that b is back after exactly 30 seconds: the order before it would be the
  // same with b still resting, but here that would give a, c, b.
  EXPECT_EQ(Names(rotation.order(hosts)), (Names_{"a", "b", "c"}));

  // A resting host that answers as the last resort works again at once.
  rotation.failed("a");
  rotation.failed("b");
  rotation.failed("c");
  EXPECT_EQ(Names(rotation.order(hosts)), (Names_{"a", "b", "c"}));
  rotation.succeeded("c");
  EXPECT_EQ(Names(rotation.order(hosts)), (Names_{"c", "a", "b"}));
}

}  // namespace
}  // namespace norvane
