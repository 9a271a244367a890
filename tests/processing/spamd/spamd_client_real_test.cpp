// Scans against a real spamd: the verdict headers it writes and what a dying spamd leaves.
#include <memory>

#include "spamd_client_fixture.h"
#include "testsupport/spamd_support.h"
#include "testsupport/wait_for.h"

namespace norvane::test {
namespace {

class RealSpamdTest : public SpamdClientTest {
 protected:
  // One spamd serves the whole suite. Where none is installed server_ stays null, and SetUp skips
  // each test before anything uses it.
  static void SetUpTestSuite() {
    if (HaveSpamd()) server_ = std::make_unique<SpamdServer>();
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (!HaveSpamd()) GTEST_SKIP() << "spamd is not installed";
    // A spamd that is installed but did not start is a failure, not a reason to skip.
    ASSERT_EQ(server_->error(), "");
  }

  static void expectJudged(const Scan& scan, bool spam) {
    ASSERT_TRUE(finish(scan)) << scan.messagePath;
    ASSERT_EQ((*scan.outcome)->kind, ScanOutcome::Kind::Completed) << (*scan.outcome)->failureText;
    const std::string output = ReadFile(scan.outputPath);
    EXPECT_EQ(output.find("X-Spam-Flag: YES") != std::string::npos, spam) << output;
    EXPECT_NE(output.find(spam ? "X-Spam-Status: Yes, score=" : "X-Spam-Status: No, score="), std::string::npos)
        << output;
    EXPECT_EQ(ReadFile(scan.messagePath), scan.message);
  }

  static std::unique_ptr<SpamdServer> server_;
};

std::unique_ptr<SpamdServer> RealSpamdTest::server_;

TEST_F(RealSpamdTest, JudgesSeveralMessagesAtOnceOverTcp) {
  settings.SpamdHosts = server_->tcpHost();
  SpamdClient client(context);
  const Scan spam = start(client, "spam", GtubeMessage());
  const Scan ham = start(client, "ham", HamMessage());
  // Neither scan has been waited for yet, so both are under way at once on the same client.
  EXPECT_FALSE(spam.outcome->has_value() || ham.outcome->has_value()) << "done ran inside scan()";
  expectJudged(spam, true);
  expectJudged(ham, false);
}

TEST_F(RealSpamdTest, JudgesOverAUnixSocket) {
  settings.SpamdHosts = server_->socketPath();
  SpamdClient client(context);
  expectJudged(start(client, "spam", GtubeMessage()), true);
}

TEST_F(RealSpamdTest, SpamdKilledDuringAScanIsAFailure) {
  SpamdServer dying;
  ASSERT_EQ(dying.error(), "");
  settings.SpamdHosts = dying.tcpHost();
  SpamdClient client(context);
  // Suspended first, spamd cannot answer before it is killed. The kernel still completes the TCP
  // handshake for its listening socket, so the wait below can see the connection.
  dying.suspend();
  const Scan scan = start(client, "spam", GtubeMessage());
  ASSERT_TRUE(WaitFor([&] { return HasEstablishedConnectionTo(dying.port()); }, std::chrono::seconds(10)));
  dying.kill();
  ASSERT_TRUE(finish(scan));
  EXPECT_EQ((*scan.outcome)->kind, ScanOutcome::Kind::Failed);
  // Where the kill hits the exchange decides the exact wording, so only the start of the text and
  // the host in it are checked.
  EXPECT_TRUE((*scan.outcome)->failureText.starts_with("Spamd ")) << (*scan.outcome)->failureText;
  EXPECT_NE((*scan.outcome)->failureText.find(dying.tcpHost()), std::string::npos) << (*scan.outcome)->failureText;
  EXPECT_EQ(ReadFile(scan.messagePath), scan.message);
}

}  // namespace
}  // namespace norvane::test
