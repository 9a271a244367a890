// Norvane's own side of spamd: bad answers, dead and silent hosts, the rotation
// over several hosts, and scans that outlive the client. A scripted stand-in plays spamd.
#include <pwd.h>
#include <unistd.h>

#include <memory>

#include "spamd_client_fixture.h"
#include "testsupport/spamd_support.h"
#include "testsupport/wait_for.h"

namespace norvane::test {
namespace {

// The lines end in CR LF, and the tests compare judged output byte for byte, so a changed line
// ending would show.
const std::string kMessage = "From: a@example.com\r\nSubject: hello\r\n\r\nbody\r\n";

TEST_F(SpamdClientTest, BadAnswersFailWithNothingLost) {
  struct Case {
    const char* name;
    std::string answer;
    std::string text;  // %s stands for the host
  };
  // The short body announces 100 bytes and delivers 18 before the connection ends, so it must be
  // told apart from a complete answer even though its first line reports success.
  const Case cases[] = {
      {"garbage", "HELLO THERE\r\n", "Spamd protocol error from %s: unexpected first line \"HELLO THERE\"."},
      {"spamd refuses", "SPAMD/1.0 76 Bad header line: x\r\n", "Spamd at %s failed: 76 Bad header line: x."},
      {"closes without answer", "", "Spamd at %s closed the connection without an answer."},
      {"short body", "SPAMD/1.1 0 EX_OK\r\nContent-length: 100\r\n\r\nX-Spam-Flag: YES\r\n",
       "Spamd answer from %s was cut short."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has one host and a new client, so there is no other host to turn to and no memory
    // of an earlier failure: the text of this host's failure is the scan's.
    FakeSpamd spamd([&](const std::string&) { return c.answer; });
    settings.SpamdHosts = spamd.host();
    SpamdClient client(context);
    std::string text = c.text;
    text.replace(text.find("%s"), 2, spamd.host());
    expectFailure(start(client, c.name, kMessage), text);
  }
}

TEST_F(SpamdClientTest, ConnectionFailuresNameTheHostAndComeAfterScanReturns) {
  // Nothing is started on this port, so the connection attempt is refused rather than left
  // waiting.
  const std::string refused = "127.0.0.1:" + std::to_string(FreeLocalPort());
  const std::string noSocket = home.file("no-such.sock");
  // The last two cases fail without a connection: 99999 is above the highest port, 65535, and " ,
  // " leaves no host once split at the comma and trimmed.
  const std::pair<std::string, std::string> cases[] = {
      {refused, "Spamd connection to " + refused + " failed: Connection refused."},
      {noSocket, "Spamd connection to " + noSocket + " failed: Socket not found."},
      {"localhost:99999", "Spamd host localhost:99999 is not host:port, ssl:host:port or /socket/path."},
      {" , ", "Spamd host list is empty."},
  };
  for (const auto& [hosts, text] : cases) {
    SCOPED_TRACE(hosts);
    settings.SpamdHosts = hosts;
    SpamdClient client(context);
    const Scan scan = start(client, "message", kMessage);
    // A caller may not be ready for its callback while scan() is still running. Even a bad
    // setting, which is known at once, must therefore be reported later from the event loop.
    EXPECT_FALSE(scan.outcome->has_value()) << "done ran inside scan()";
    expectFailure(scan, text);
  }
}

TEST_F(SpamdClientTest, SilentSpamdTimesOutAndIsHungUp) {
  FakeSpamd silent(nullptr);
  settings.SpamdHosts = silent.host();
  settings.ScanTimeout = 1;
  SpamdClient client(context);
  expectFailure(start(client, "message", kMessage), "SpamAssassin timed out after 1 s.");
  // The client is still alive here, so the hang-up must come from the timeout itself and not from
  // the destructor.
  EXPECT_TRUE(WaitFor([&] { return silent.closedByClient() == 1; }, std::chrono::seconds(5)));
}

TEST_F(SpamdClientTest, SendsProcessRequestAndHangsUpWithoutDoneWhenDestroyed) {
  FakeSpamd silent(nullptr);
  settings.SpamdHosts = silent.host();
  auto client = std::make_unique<SpamdClient>(context);
  const Scan scan = start(*client, "message", kMessage);
  // The client may only be destroyed once the request head has arrived; otherwise the test could
  // pass without a scan under way, and there would be no request to compare.
  ASSERT_TRUE(WaitFor([&] { return !silent.lastRequestHead().empty(); }));
  const struct passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  // Content-length counts the message alone, not the head. The user is the account of the
  // effective user id, since no other user is named for this scan.
  EXPECT_EQ(silent.lastRequestHead(), "PROCESS SPAMC/1.5\r\nContent-length: " + std::to_string(kMessage.size()) +
                                          "\r\nUser: " + user->pw_name + "\r\n\r\n");
  client.reset();
  EXPECT_TRUE(WaitFor([&] { return silent.closedByClient() == 1; }, std::chrono::seconds(5)));
  EXPECT_FALSE(scan.outcome->has_value());
  EXPECT_EQ(ReadFile(scan.messagePath), kMessage);
}

TEST_F(SpamdClientTest, LargeMessageTravelsWhole) {
  FakeSpamd spamd(FakeSpamd::SpamAnswer);
  settings.SpamdHosts = spamd.host();
  SpamdClient client(context);
  std::string large = kMessage;
  // The numbered lines make every stretch of the 3 MiB different, so a block that is lost,
  // repeated or out of order changes the result.
  for (int line = 0; large.size() < 3 * 1024 * 1024; ++line) large += "line " + std::to_string(line) + "\r\n";
  const Scan scan = start(client, "large", large);
  ASSERT_TRUE(finish(scan));
  ASSERT_EQ((*scan.outcome)->kind, ScanOutcome::Kind::Completed) << (*scan.outcome)->failureText;
  // EXPECT_TRUE on the comparison keeps a failure from printing megabytes of message, which
  // EXPECT_EQ would do.
  EXPECT_TRUE(ReadFile(scan.outputPath) == FakeSpamd::Judged(large)) << "the judged message differs";
}

TEST_F(SpamdClientTest, SpreadsScansOverTheHostsReadingTheSettingEachTime) {
  FakeSpamd first(FakeSpamd::SpamAnswer), second(FakeSpamd::SpamAnswer), third(FakeSpamd::SpamAnswer);
  settings.SpamdHosts = first.host() + ", " + second.host();
  SpamdClient client(context);
  std::vector<Scan> scans;
  // All four scans start before the first is waited for. With two hosts taken in turn, that must
  // come to two connections each.
  for (int i = 0; i < 4; ++i) scans.push_back(start(client, "m" + std::to_string(i), kMessage));
  for (const Scan& scan : scans) {
    ASSERT_TRUE(finish(scan));
    EXPECT_EQ((*scan.outcome)->kind, ScanOutcome::Kind::Completed) << (*scan.outcome)->failureText;
    EXPECT_EQ(ReadFile(scan.outputPath), FakeSpamd::Judged(kMessage)) << scan.outputPath;
  }
  EXPECT_EQ(first.connections(), 2);
  EXPECT_EQ(second.connections(), 2);

  // The client is the same one as before, so the new host can only be reached if the list is read
  // again when a scan starts.
  settings.SpamdHosts = third.host();
  ASSERT_TRUE(finish(start(client, "m4", kMessage)));
  EXPECT_EQ(third.connections(), 1);
}

TEST_F(SpamdClientTest, RefusingHostIsSkippedForThirtySecondsThenAskedAgain) {
  const uint16_t refusingPort = FreeLocalPort();
  FakeSpamd working(FakeSpamd::SpamAnswer);
  // The refusing host stands first in the list, so the first scan meets it, puts it to rest and
  // still completes on the second host.
  settings.SpamdHosts = "127.0.0.1:" + std::to_string(refusingPort) + "," + working.host();
  SpamdClient client(context);
  const Scan first = start(client, "m0", kMessage);
  ASSERT_TRUE(finish(first));
  EXPECT_EQ((*first.outcome)->kind, ScanOutcome::Kind::Completed) << (*first.outcome)->failureText;

  // The host comes back at once, but stays skipped until its rest is over.
  FakeSpamd back(FakeSpamd::SpamAnswer, refusingPort);
  ASSERT_TRUE(back.listening());
  // The rest is measured on the test's clock, so no real waiting is needed. At 29 seconds two
  // scans are made, because with two hosts in turn one of them would have gone to the returned
  // host were it not skipped.
  clock.set(clock.now().addSecs(29));
  for (int i = 1; i <= 2; ++i) ASSERT_TRUE(finish(start(client, "m" + std::to_string(i), kMessage)));
  EXPECT_EQ(back.connections(), 0);

  // One more second makes 30 and ends the rest. Of the next two scans, one goes to each host,
  // hence exactly one connection.
  clock.set(clock.now().addSecs(1));
  for (int i = 3; i <= 4; ++i) ASSERT_TRUE(finish(start(client, "m" + std::to_string(i), kMessage)));
  EXPECT_EQ(back.connections(), 1);
}

TEST_F(SpamdClientTest, NextHostAfterAHalfAnswerWritesTheOutputAfresh) {
  // The head promises 900 bytes and the body stops at "stale". By then part of an answer may
  // already be in the output file, and none of it may remain in front of or behind the second
  // host's answer.
  FakeSpamd halfway([](const std::string&) {
    return std::string("SPAMD/1.1 0 EX_OK\r\nContent-length: 900\r\n\r\nX-Spam-Flag: YES\r\nstale");
  });
  FakeSpamd working([](const std::string& message) {
    const std::string judged = "X-Spam-Status: No, score=0.1\r\n" + message;
    return "SPAMD/1.1 0 EX_OK\r\nContent-length: " + std::to_string(judged.size()) + "\r\n\r\n" + judged;
  });
  settings.SpamdHosts = halfway.host() + "," + working.host();
  // The fixture's own log is switched off, so this test builds an enabled one and a context that
  // uses it.
  const DebugLog traced(true, home.file("debug.log"), clock);
  SpamdClient client(ProcessingContext{settings, paths, traced, clock});
  const Scan scan = start(client, "message", kMessage);
  ASSERT_TRUE(finish(scan));
  ASSERT_EQ((*scan.outcome)->kind, ScanOutcome::Kind::Completed) << (*scan.outcome)->failureText;
  EXPECT_EQ(ReadFile(scan.outputPath), "X-Spam-Status: No, score=0.1\r\n" + kMessage);
  // The administrator can see why a host was passed over.
  const std::string trace = ReadFile(home.file("debug.log"));
  EXPECT_NE(trace.find(" Spamd failure: Spamd answer from " + halfway.host() + " was cut short."), std::string::npos)
      << trace;
  EXPECT_NE(trace.find(" Spamd host: " + working.host()), std::string::npos) << trace;
}

TEST_F(SpamdClientTest, AllHostsFailingFailsWithTheLastHostsText) {
  // The refusing host comes first and the garbage host last, so the text expected is that of the
  // host asked last, not of the first failure.
  const std::string a = "127.0.0.1:" + std::to_string(FreeLocalPort());
  FakeSpamd garbage([](const std::string&) { return std::string("nonsense\r\n"); });
  settings.SpamdHosts = a + "," + garbage.host();
  SpamdClient client(context);
  expectFailure(start(client, "message", kMessage),
                "Spamd protocol error from " + garbage.host() + ": unexpected first line \"nonsense\".");
  // Resting hosts are still the last resort: nothing else is left to ask.
  expectFailure(start(client, "again", kMessage),
                "Spamd protocol error from " + garbage.host() + ": unexpected first line \"nonsense\".");
  // One connection per scan shows that the second scan really asked the host again and did not
  // just repeat the remembered text.
  EXPECT_EQ(garbage.connections(), 2);
}

}  // namespace
}  // namespace norvane::test
