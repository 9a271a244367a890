// Scans over TLS against a real spamd --ssl, with certificates made for the test: what is
// refused is refused with its reason, the message untouched, and scanned once the setting is right.
#include <sys/stat.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include "spamd_client_fixture.h"
#include "testsupport/spamd_support.h"
#include "testsupport/test_certificates.h"

namespace norvane::test {
namespace {

// The certificates and two servers are static and serve the whole suite, while settings and home
// come fresh from the base class for each test. A test must therefore leave the shared certificate
// files as they are and change only its own settings.
class TlsSpamdTest : public SpamdClientTest {
 protected:
  static void SetUpTestSuite() {
    // Returning early leaves the static pointers null. SetUp repeats this condition and skips
    // before it touches them, so the two checks must stay the same.
    if (!HaveSpamd() || !HaveOpenssl()) return;
    certificates_ = std::make_unique<TestCertificates>();
    if (!certificates_->error().empty()) return;
    SpamdServer::Tls tls{certificates_->serverCertFile(), certificates_->serverKeyFile(), {}};
    server_ = std::make_unique<SpamdServer>(&tls);
    // The first server is already started without a client CA. Setting one now affects only the
    // second, which will demand a certificate from its clients.
    tls.clientCaFile = certificates_->caFile();
    verifying_ = std::make_unique<SpamdServer>(&tls);
  }
  // The servers go before the certificates, whose files they were started with.
  static void TearDownTestSuite() {
    server_.reset();
    verifying_.reset();
    certificates_.reset();
  }

  void SetUp() override {
    if (!HaveSpamd() || !HaveOpenssl()) GTEST_SKIP() << "spamd or openssl is not installed";
    // The order matters: if making the certificates failed, the servers were never created, and
    // this ASSERT returns before their null pointers are used.
    ASSERT_EQ(certificates_->error(), "");
    ASSERT_EQ(server_->error(), "");
    ASSERT_EQ(verifying_->error(), "");
    settings.SpamdCAFile = certificates_->caFile();
  }

  // A failed ASSERT in here ends only this helper, not the test that called it. It does keep the
  // later lines from reading an outcome that never came.
  static void expectSpam(const Scan& scan) {
    ASSERT_TRUE(finish(scan)) << scan.messagePath;
    ASSERT_EQ((*scan.outcome)->kind, ScanOutcome::Kind::Completed) << (*scan.outcome)->failureText;
    EXPECT_NE(ReadFile(scan.outputPath).find("X-Spam-Flag: YES"), std::string::npos);
    EXPECT_EQ(ReadFile(scan.messagePath), scan.message);
  }

  // Failed with "TLS to <target>: " and a reason holding `reason`, the message as it was.
  static void expectTlsRefusal(const Scan& scan, const std::string& target, const std::string& reason) {
    ASSERT_TRUE(finish(scan)) << scan.messagePath;
    EXPECT_EQ((*scan.outcome)->kind, ScanOutcome::Kind::Failed);
    const std::string& text = (*scan.outcome)->failureText;
    const std::string head = "TLS to " + target + ": ";
    EXPECT_TRUE(text.starts_with(head)) << text;
    // The search starts behind the head, so a reason cannot be found by accident in the name of
    // the target.
    EXPECT_NE(text.find(reason, head.size()), std::string::npos) << text;
    EXPECT_EQ(ReadFile(scan.messagePath), scan.message);
  }

  static std::string target(const SpamdServer& server, const std::string& name = "localhost") {
    return name + ":" + std::to_string(server.port());
  }

  static std::unique_ptr<TestCertificates> certificates_;
  static std::unique_ptr<SpamdServer> server_;
  static std::unique_ptr<SpamdServer> verifying_;
};

std::unique_ptr<TestCertificates> TlsSpamdTest::certificates_;
std::unique_ptr<SpamdServer> TlsSpamdTest::server_;
std::unique_ptr<SpamdServer> TlsSpamdTest::verifying_;

TEST_F(TlsSpamdTest, JudgesSeveralMessagesAtOnceWithTheRightCaAndHostName) {
  settings.SpamdHosts = server_->tlsHost();
  SpamdClient client(context);
  // Both scans are under way before either is waited for, and their different names give them
  // separate message files.
  const Scan first = start(client, "first", GtubeMessage());
  const Scan second = start(client, "second", GtubeMessage());
  expectSpam(first);
  expectSpam(second);
}

TEST_F(TlsSpamdTest, AServerNotProvenIsRefusedAndTheMessageScannedOnceTheSettingIsMended) {
  const struct {
    const char* what;
    std::string caFile;
    std::string name;
    const char* reason;
  } cases[] = {
      {"another CA", certificates_->otherCaFile(), "localhost", "issuer certificate"},
      {"the system's store", "", "localhost", "issuer certificate"},
      {"a name the certificate does not carry", certificates_->caFile(), "127.0.0.1", "host name did not match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings.SpamdCAFile = c.caFile;
    settings.SpamdHosts = server_->tlsHost(c.name);
    SpamdClient client(context);
    expectTlsRefusal(start(client, "spam", GtubeMessage()), target(*server_, c.name), c.reason);
    // The settings are mended while the client lives on. The second scan can only succeed if the
    // CA file and the host list are read anew for it and the earlier refusal does not stick.
    settings.SpamdCAFile = certificates_->caFile();
    settings.SpamdHosts = server_->tlsHost();
    expectSpam(start(client, "spam", GtubeMessage()));
  }
}

TEST_F(TlsSpamdTest, AVerifyingSpamdTakesTheClientCertificateAndRefusesAScanWithout) {
  settings.SpamdHosts = verifying_->tlsHost();
  SpamdClient client(context);
  // The server's own certificate is accepted here, as the CA file is right; the refusal comes from
  // the server, which misses the client's.
  expectTlsRefusal(start(client, "without", GtubeMessage()), target(*verifying_), "certificate required");
  settings.SpamdCertFile = certificates_->clientCertFile();
  settings.SpamdKeyFile = certificates_->clientKeyFile();
  expectSpam(start(client, "with", GtubeMessage()));
}

// A host named ssl: that does not speak TLS: the handshake's failure is the scan's, with the host named.
TEST_F(TlsSpamdTest, AHostThatSpeaksNoTlsFailsTheScanWithTheReason) {
  const struct {
    const char* what;
    QByteArray answer;  // written at once, then the connection is closed
    const char* reason;
  } cases[] = {
      {"hangs up at once", "", "remote host closed"},
      {"answers in plain text", "SPAMD/1.0 76 Bad header line: (EOF)\r\n", "wrong version number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    // The lambda runs in the event loop that finish() turns, so server and client share one
    // thread. It refers to the loop's variables, which is sound because plain and its connection
    // end with the same iteration.
    QObject::connect(&plain, &QTcpServer::newConnection, [&] {
      QTcpSocket* socket = plain.nextPendingConnection();
      socket->write(c.answer);
      // disconnectFromHost lets the bytes already written go out before it closes, so the
      // plain-text answer reaches the client whole.
      socket->disconnectFromHost();
    });
    settings.SpamdHosts = "ssl:127.0.0.1:" + std::to_string(plain.serverPort());
    SpamdClient client(context);
    // The expected target has no ssl: in front: the prefix chooses TLS and is not part of the host
    // that the failure names.
    expectTlsRefusal(start(client, "message", GtubeMessage()), "127.0.0.1:" + std::to_string(plain.serverPort()),
                     c.reason);
  }
}

// Refused before any byte is sent, so no server is needed.
TEST_F(TlsSpamdTest, ClientFilesThatCannotServeAreNamed) {
  // The key is copied into this test's home because its mode is changed below, and the original is
  // shared with the other tests.
  const std::string key = home.write("client.key", ReadFile(certificates_->clientKeyFile()));
  const std::string garbage = home.write("garbage.pem", "not PEM\n");
  // Nobody listens on this port, so if the files were checked only after connecting, the failure
  // would speak of a refused connection instead.
  const std::string host = "localhost:" + std::to_string(FreeLocalPort());
  settings.SpamdHosts = "ssl:" + host;
  settings.SpamdCertFile = certificates_->clientCertFile();
  settings.SpamdKeyFile = key;
  // Each case spoils one thing and keeps the rest usable, so the text expected can have only one
  // cause. Modes 0640 and 0604 show that one read bit is enough, be it the group's or that of
  // others.
  const struct {
    mode_t keyMode;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    std::string problem;
  } cases[] = {
      {0640, certificates_->caFile(), certificates_->clientCertFile(), key,
       "the key file " + key + " is readable by group or others (chmod 600 it)"},
      {0604, certificates_->caFile(), certificates_->clientCertFile(), key,
       "the key file " + key + " is readable by group or others (chmod 600 it)"},
      {0600, certificates_->caFile(), certificates_->clientCertFile(), garbage,
       "the key file " + garbage + " holds no PEM private key without a passphrase"},
      {0600, garbage, certificates_->clientCertFile(), key, "the CA file " + garbage + " holds no PEM certificate"},
      {0600, certificates_->caFile(), garbage, key, "the certificate file " + garbage + " holds no PEM certificate"},
      {0600, certificates_->caFile(), certificates_->clientCertFile(), "",
       "the certificate file " + certificates_->clientCertFile() + " has no key file beside it"},
      {0600, certificates_->caFile(), "", key, "the key file " + key + " has no certificate file beside it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    ASSERT_EQ(::chmod(key.c_str(), c.keyMode), 0);
    // The garbage file also stands in as a key. With mode 0600 it passes the check for readers and
    // is refused for its content, as that case expects.
    ASSERT_EQ(::chmod(garbage.c_str(), 0600), 0);
    settings.SpamdCAFile = c.caFile;
    settings.SpamdCertFile = c.certFile;
    settings.SpamdKeyFile = c.keyFile;
    SpamdClient client(context);
    expectFailure(start(client, "message", "Subject: x\r\n\r\nx\r\n"), "TLS to " + host + ": " + c.problem + ".");
  }
}

}  // namespace
}  // namespace norvane::test
