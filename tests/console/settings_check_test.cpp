// norvane --check on homes that are well and on homes with each kind of problem.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <functional>
#include <thread>

#include "testsupport/spamd_support.h"
#include "testsupport/test_certificates.h"
#include "testsupport/testsupport.h"

namespace norvane {
namespace {

struct CheckResult {
  int status = -1;
  std::string out;
  std::string err;
};

// The check's run; status -1 when it did not end within the bound (it is killed then).
CheckResult RunCheck(const test::TempHome& home, std::chrono::seconds bound = std::chrono::seconds(60)) {
  QProcess program;
  QStringList environment = QProcess::systemEnvironment();
  environment << "NORVANE_HOME=" + QString::fromStdString(home.path());
  program.setEnvironment(environment);
  program.start(QString::fromStdString(std::string(std::getenv("NORVANE_TEST_BINARY_DIR")) + "/norvane"), {"--check"});
  if (!program.waitForFinished(static_cast<int>(std::chrono::milliseconds(bound).count()))) {
    program.kill();
    program.waitForFinished();
    return {-1, {}, program.readAllStandardError().toStdString()};
  }
  return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
          program.readAllStandardOutput().toStdString(), program.readAllStandardError().toStdString()};
}

// A stand-in for SpamAssassin: its lint records the arguments and passes; a scan judges the
// message as ham, like the real one.
constexpr const char* kClassifier =
    "if [ \"$1\" = --lint ]; then printf '%s\\n' \"$@\" > \"$0.args\"; exit 0; fi\n"
    "printf 'X-Spam-Status: No, hits=0.0 required=5.0\\n'\ncat\n";

// A home whose settings are all well, with a classifier whose lint records its arguments and
// passes; each case spoils one thing.
TEST(SettingsCheck, ReportsEveryKindOfProblemAndPassesOnlyAWellHome) {
  const uint16_t taken = test::FreeLocalPort();
  QTcpServer holder;  // another program on the port MetricsListen names
  ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, taken));
  const struct {
    const char* what;
    std::function<std::string(const test::TempHome&)> extraIni;  // lines added to [spamassassin] or after
    std::function<void(const test::TempHome&)> spoil;
    const char* named;  // a part of the standard error; empty: all is well
  } cases[] = {
      {"all well", [](const test::TempHome&) { return ""; }, [](const test::TempHome&) {}, ""},
      {"a setting refused", [](const test::TempHome&) { return "[settings]\nSpamAction=9\n"; },
       [](const test::TempHome&) {}, "- Spam action"},
      {"a limit that is no number", [](const test::TempHome&) { return "ScanTimeout=soon\n"; },
       [](const test::TempHome&) {}, "- Scan timeout"},
      {"settings the run would misread",
       [](const test::TempHome&) {
         return "[settings]\nMetricsListen=abc\nHistoryDays=-5\nCatchUp=7\nSpamAction=abc\n";
       },
       [](const test::TempHome&) {}, "- Spam action\n- Catch up\n- History days\n- Metrics address\n"},
      {"the lint fails", [](const test::TempHome&) { return ""; },
       [](const test::TempHome& h) {
         test::WriteScript(h.path(), "lint", "echo 'config: failed to parse line' >&2\nexit 1\n");
       },
       "SpamAssassin --lint failed (exit code 1)"},
      {"the lint hangs", [](const test::TempHome&) { return "ScanTimeout=2\n"; },
       [](const test::TempHome& h) { test::WriteScript(h.path(), "lint", "exec sleep 1000\n"); },
       "SpamAssassin --lint did not end within 2 s and was stopped: "},
      {"the lint passes but a scan gives no verdict", [](const test::TempHome&) { return ""; },
       [](const test::TempHome& h) {
         test::WriteScript(h.path(), "lint", "[ \"$1\" = --lint ] && exit 0\necho 'Usage: spamassassin'\n");
       },
       "SpamAssassin output has no complete header block."},
      {"the metrics port is taken",
       [taken](const test::TempHome&) { return "[settings]\nMetricsListen=" + std::to_string(taken) + "\n"; },
       [](const test::TempHome&) {}, "Unable to serve metrics on 127.0.0.1:"},
      {"a spamd host that does not answer",
       [](const test::TempHome& h) { return "SpamdHosts=" + h.file("no-spamd.sock") + "\n"; },
       [](const test::TempHome&) {}, "Spamd host "},
      {"norvane.ini is not a file", [](const test::TempHome&) { return ""; },
       [](const test::TempHome& h) {
         std::filesystem::remove(h.file("norvane.ini"));
         std::filesystem::create_directory(h.file("norvane.ini"));
       },
       "not read"},
  };
  // The cases check the program's lint unless they name spamd hosts of their own.
  const auto programUnlessNamed = [](const std::string& extra) {
    return extra.find("SpamdHosts=") == std::string::npos ? std::string("SpamdHosts=\n") : std::string();
  };
  for (const auto& c : cases) {
    test::TempHome home;
    std::filesystem::create_directories(home.file("inbox"));
    std::filesystem::create_directories(home.file("conf"));
    home.write("user_prefs.txt", "");
    test::WriteScript(home.path(), "lint", kClassifier);
    home.write("norvane.ini", "[settings]\nDirToMonitor=" + home.file("inbox") + "\nLogFile=" + home.file("n.log") +
                                  "\n[spamassassin]\n" + programUnlessNamed(c.extraIni(home)) + "ExePath=" + home.file("lint") + "\nConfigDir=" +
                                  home.file("conf") + "\nUserPrefs=" + home.file("user_prefs.txt") +
                                  "\nOptions=-L 'two words'\n" + c.extraIni(home));
    c.spoil(home);

    const CheckResult result = RunCheck(home);
    EXPECT_EQ(result.err.find("File monitor is active"), std::string::npos) << c.what;
    if (*c.named == '\0') {
      EXPECT_EQ(result.status, 0) << c.what << ": " << result.err;
      EXPECT_EQ(result.out, "Norvane settings are correct.\n") << c.what;
      // The scan's own command line, with --lint.
      EXPECT_EQ(test::ReadFile(home.file("lint.args")),
                "--lint\n-L\ntwo words\n-c\n" + home.file("conf") + "\n-p\n" + home.file("user_prefs.txt") + "\n")
          << c.what;
    } else {
      EXPECT_EQ(result.status, 1) << c.what << ": " << result.err;
      EXPECT_NE(result.err.find(c.named), std::string::npos) << c.what << ": " << result.err;
    }
  }
}

// SpamAssassin's own lint, as --check runs it on the shipped rules and user_prefs.txt.
TEST(SettingsCheck, TheRealLintPassesGoodSettingsAndFailsOnWhatItCannotTake) {
  if (!test::HaveSpamAssassin()) GTEST_SKIP() << "SpamAssassin is not installed";
  const struct {
    const char* what;
    const char* prefsLine;  // added to the shipped user_prefs.txt
    const char* options;
    std::vector<std::string> said;  // parts of the standard error; none: all is well
  } cases[] = {
      {"the shipped settings", "", "-L", {}},
      {"a user_prefs.txt line it cannot parse", "no_such_directive 12\n", "-L",
       {"no_such_directive 12", "SpamAssassin --lint failed (exit code 1)"}},
      {"an option it refuses", "", "-L --no-such-option", {"SpamAssassin --lint failed (exit code 64)"}},
      // The lint passes this, a scan takes the word for a message file to read.
      {"a word it takes for a file", "", "-L stray",
       {"SpamAssassin option \"stray\" has no equivalent in the SpamAssassin daemon", "SpamAssassin failed (exit code 1)."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempHome home;
    std::filesystem::create_directories(home.file("inbox"));
    home.write("user_prefs.txt", test::ReadFile(test::SourcePath("packaging/user_prefs.txt")) + c.prefsLine);
    home.write("norvane.ini", "[settings]\nDirToMonitor=" + home.file("inbox") + "\nLogFile=" + home.file("n.log") +
                                  "\n[spamassassin]\nUserPrefs=" + home.file("user_prefs.txt") + "\nOptions=" +
                                  c.options + "\n");
    const CheckResult result = RunCheck(home);
    EXPECT_EQ(result.status, c.said.empty() ? 0 : 1) << result.err;
    for (const std::string& part : c.said) EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
  }
}

// A real spamd scans the check's message over TCP on loopback; a port nobody listens on is named.
TEST(SettingsCheck, ARealSpamdScansOverTcp) {
  if (!test::HaveSpamd()) GTEST_SKIP() << "spamd is not installed";
  test::SpamdServer spamd;
  ASSERT_EQ(spamd.error(), "");
  const std::string silent = "127.0.0.1:" + std::to_string(test::FreeLocalPort());
  for (const std::string& hosts : {spamd.tcpHost(), spamd.tcpHost() + "," + silent}) {
    SCOPED_TRACE(hosts);
    test::TempHome home;
    std::filesystem::create_directories(home.file("inbox"));
    home.write("user_prefs.txt", "");
    home.write("norvane.ini", "[settings]\nDirToMonitor=" + home.file("inbox") + "\nLogFile=" + home.file("n.log") +
                                  "\n[spamassassin]\nSpamdHosts=" + hosts + "\nUserPrefs=" +
                                  home.file("user_prefs.txt") + "\n");
    const CheckResult result = RunCheck(home);
    if (hosts == spamd.tcpHost()) {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_EQ(result.err.find("Spamd host " + spamd.tcpHost()), std::string::npos) << result.err;
      EXPECT_NE(result.err.find("Spamd host " + silent + ": "), std::string::npos) << result.err;
    }
  }
}

// The check makes the TLS handshake with an ssl: host: a CA that does not vouch for the server is
// named with the handshake's reason.
TEST(SettingsCheck, ARealSpamdOverTlsPassesOnlyWithTheCaThatSignedIt) {
  if (!test::HaveSpamd() || !test::HaveOpenssl()) GTEST_SKIP() << "spamd or openssl is not installed";
  const test::TestCertificates certificates;
  ASSERT_EQ(certificates.error(), "");
  const test::SpamdServer::Tls tls{certificates.serverCertFile(), certificates.serverKeyFile(), {}};
  test::SpamdServer spamd(&tls);
  ASSERT_EQ(spamd.error(), "");
  for (const std::string& caFile : {certificates.caFile(), certificates.otherCaFile()}) {
    SCOPED_TRACE(caFile);
    test::TempHome home;
    std::filesystem::create_directories(home.file("inbox"));
    home.write("user_prefs.txt", "");
    home.write("norvane.ini", "[settings]\nDirToMonitor=" + home.file("inbox") + "\nLogFile=" + home.file("n.log") +
                                  "\n[spamassassin]\nSpamdHosts=" + spamd.tlsHost() + "\nSpamdCAFile=" + caFile +
                                  "\nUserPrefs=" + home.file("user_prefs.txt") + "\n");
    const CheckResult result = RunCheck(home);
    if (caFile == certificates.caFile()) {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_NE(result.err.find("Spamd host " + spamd.tlsHost() + ": TLS to localhost:" + std::to_string(spamd.port()) +
                                ": The issuer certificate"),
                std::string::npos)
          << result.err;
    }
  }
}

// Stand-ins for spamd on a Unix socket: the check asks each what a scan asks, reads the answer as a
// scan does, and waits for no host longer than a scan's bound however slowly it answers.
TEST(SettingsCheck, ASpamdHostPassesOnlyWhenItAnswersAScanAsTheRunReadsIt) {
  const struct {
    const char* what;
    std::function<void(int client, const std::string& request)> answer;
    const char* said;  // a part of standard error; empty: passes
  } cases[] = {
      {"a scan answered",
       [](int client, const std::string& request) {
         const std::string body = "X-Spam-Status: No, hits=0.0\r\n" + request.substr(request.find("\r\n\r\n") + 4);
         const std::string answer =
             "SPAMD/1.5 0 EX_OK\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
         (void)!::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
       },
       ""},
      {"a PING server's answer",
       [](int client, const std::string&) { (void)!::send(client, "SPAMD/1.5 0 PONG\r\n", 18, MSG_NOSIGNAL); },
       "cut short"},
      {"one byte every five seconds",
       [](int client, const std::string&) {
         const std::string answer = "SPAMD/1.5 0 EX_OK\r\nContent-length: 100\r\n\r\n";
         for (size_t at = 0;; at = (at + 1) % answer.size()) {
           if (::send(client, answer.data() + at, 1, MSG_NOSIGNAL) != 1) return;
           pollfd hangUp{client, POLLRDHUP, 0};
           if (::poll(&hangUp, 1, 5000) != 0) return;  // the check hung up
         }
       },
       "timed out after 10 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempHome home;
    std::filesystem::create_directories(home.file("inbox"));
    home.write("user_prefs.txt", "");
    const std::string socketPath = home.file("spamd.sock");
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    std::string request;
    std::thread spamd([&] {
      pollfd waiting{server, POLLIN, 0};
      if (::poll(&waiting, 1, 60000) != 1) return;  // the check never came: the status says why
      const int client = ::accept(server, nullptr, nullptr);
      char buffer[4096];
      ssize_t got;
      // The head, then the message: the check's is small and comes at once.
      while (request.find("\r\n\r\n") == std::string::npos && (got = ::read(client, buffer, sizeof buffer)) > 0)
        request.append(buffer, static_cast<size_t>(got));
      pollfd more{client, POLLIN, 0};
      while (::poll(&more, 1, 200) == 1 && (got = ::read(client, buffer, sizeof buffer)) > 0)
        request.append(buffer, static_cast<size_t>(got));
      c.answer(client, request);
      ::close(client);
    });
    home.write("norvane.ini", "[settings]\nDirToMonitor=" + home.file("inbox") + "\nLogFile=" + home.file("n.log") +
                                  "\n[spamassassin]\nSpamdHosts=" + socketPath +
                                  "\nUserPrefs=" + home.file("user_prefs.txt") + "\n");
    // Well under the two minutes a host that answers this slowly held the check before.
    const CheckResult result = RunCheck(home, std::chrono::seconds(30));
    spamd.join();
    ::close(server);
    EXPECT_EQ(request.rfind("PROCESS SPAMC/1.5\r\n", 0), 0u) << request;
    if (*c.said == '\0') {
      EXPECT_EQ(result.status, 0) << result.err;
    } else {
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_NE(result.err.find("Spamd host " + socketPath + ": "), std::string::npos) << result.err;
      EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    }
  }
}

}  // namespace
}  // namespace norvane
