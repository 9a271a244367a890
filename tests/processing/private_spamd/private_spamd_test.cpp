// Our own spamd with the real spamd: scans while it starts, its deaths, restarts on a changed
// setup, and the program in its place when it cannot serve.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <memory>
#include <optional>
#include <cstring>

#include "processing/private_spamd/private_spamd_classifier.h"
#include "processing/scan/spamassassin_program.h"
#include "testsupport/scan_support.h"
#include "testsupport/spamd_support.h"
#include "testsupport/wait_for.h"

namespace norvane::test {
namespace {

// The outcome is shared because the answer comes after scan() has returned: the callback holds its
// own reference, so copies of this struct see the same result, and dropping them leaves the
// callback a valid place to write. The inner optional stays empty until then.
struct Scanned {
  std::string outputPath;
  std::shared_ptr<std::optional<ScanOutcome>> outcome = std::make_shared<std::optional<ScanOutcome>>();
};

// "Yes 1005.2" from the output's "X-Spam-Status: Yes, hits=1005.2": the part of the verdict Norvane reads.
std::string Verdict(const std::string& output) {
  // Without a status line this is npos, and a search that starts at npos finds nothing, so text
  // elsewhere in the output cannot be taken for the points.
  const size_t status = output.find("X-Spam-Status: ");
  const size_t hits = output.find(", hits=", status);
  if (status == std::string::npos || hits == std::string::npos) return "no verdict in: " + output;
  const size_t flag = status + std::strlen("X-Spam-Status: ");
  const size_t points = hits + std::strlen(", hits=");
  // For "X-Spam-Status: Yes, hits=1005.2 required=5.0" the first piece runs from the flag to ",
  // hits=" and gives "Yes"; the second runs to the next space and gives "1005.2". With no space
  // after it, substr stops at the end of the output.
  return output.substr(flag, hits - flag) + " " + output.substr(points, output.find(' ', points) - points);
}

class PrivateSpamdTest : public ::testing::Test {
 protected:
  // The classifier was built before these settings are made, so it has to read them from the setup
  // later, when it prepares or scans.
  void SetUp() override {
    if (!HaveSpamd() || !HaveSpamAssassin()) GTEST_SKIP() << "spamd or SpamAssassin is not installed";
    setup.settings.SpamdHosts = "private";
    setup.settings.ParallelScans = 2;
    setup.settings.ScanTimeout = 120;
    // The three functions give a warning, read the status line and set it. Reading lets the
    // classifier put back the text that stood there before the daemon's start.
    classifier.setVoice({[this](const std::string& text) { warnings.push_back(text); }, [this] { return status; },
                         [this](std::string text) {
                           status = std::move(text);
                           statuses.push_back(status);
                         }});
  }

  // The name becomes both the .msg and the .out file, so scans that run together, or whose outputs
  // are compared, need different names. The descriptor is handed over to the classifier, which
  // closes it through UniqueFd.
  Scanned scan(Classifier& with, const std::string& name, const std::string& message) {
    const std::string path = home.write(name + ".msg", message);
    Scanned scanned{home.file(name + ".out")};
    with.scan(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), scanned.outputPath,
              [outcome = scanned.outcome](const ScanOutcome& o) { *outcome = o; });
    return scanned;
  }
  Scanned scan(const std::string& name, const std::string& message) { return scan(classifier, name, message); }

  // The verdict of a scan that completed; the failure text otherwise.
  static std::string finish(const Scanned& scanned) {
    // Failures come back as text, so a comparison shows what went wrong. They cannot pass for a
    // verdict: the first three characters of "no answer" are "no ", which is not "No ".
    if (!WaitFor([&] { return scanned.outcome->has_value(); }, std::chrono::seconds(120))) return "no answer";
    if ((*scanned.outcome)->kind != ScanOutcome::Kind::Completed) return "failed: " + (*scanned.outcome)->failureText;
    return Verdict(ReadFile(scanned.outputPath));
  }

  // Waits for the Ready state, so a test can note the pid of a daemon that already serves.
  bool ready() {
    return WaitFor([&] { return classifier.daemon().state() == SpamdDaemon::State::Ready; }, std::chrono::seconds(120));
  }

  TempHome home;
  // The order of these members matters: setup is built from home, program from setup's settings,
  // and the classifier from both setup and program.
  ScanSetup setup{home};
  SpamAssassinProgram program{setup.settings};
  PrivateSpamdClassifier classifier{setup.context, program};
  std::vector<std::string> warnings;
  std::string status = "Idle.";
  std::vector<std::string> statuses;
};

TEST_F(PrivateSpamdTest, MessagesSentWhileItStartsAreJudgedOnceItAnswersWithTheProgramsVerdict) {
  // Nothing has prepared the daemon, so this first scan is what starts it, and both messages have
  // to wait for it.
  const Scanned spam = scan("spam", GtubeMessage());
  const Scanned ham = scan("ham", HamMessage());
  EXPECT_EQ(status, kStartingDaemonText);
  EXPECT_FALSE(spam.outcome->has_value() || ham.outcome->has_value()) << "done ran inside scan()";
  const std::string spamVerdict = finish(spam);
  const std::string hamVerdict = finish(ham);
  EXPECT_EQ(status, "Idle.") << "the status line before the start comes back";
  EXPECT_TRUE(warnings.empty()) << warnings.front();

  // The shipped preferences reach the daemon: the same hits= marker as the program per message.
  EXPECT_EQ(spamVerdict, finish(scan(program, "spam-program", GtubeMessage())));
  EXPECT_EQ(hamVerdict, finish(scan(program, "ham-program", HamMessage())));
  // Two scans that failed alike would also compare equal above, so these lines make sure that real
  // verdicts were compared.
  EXPECT_EQ(spamVerdict.substr(0, 4), "Yes ");
  EXPECT_EQ(hamVerdict.substr(0, 3), "No ");
}

TEST_F(PrivateSpamdTest, ScansItsDeathCutsShortAreSentAgainOnceItIsBack) {
  classifier.setRestartPause(std::chrono::milliseconds(10));
  classifier.prepare();
  ASSERT_TRUE(ready());
  const qint64 first = classifier.daemon().pid();
  std::vector<Scanned> scans;
  // Twelve messages against two parallel scans leave work unfinished when the kill comes. Even
  // numbers are spam and odd ones ham, so an answer handed to the wrong message would show.
  for (int i = 0; i < 12; ++i) scans.push_back(scan("m" + std::to_string(i), i % 2 ? HamMessage() : GtubeMessage()));
  // SIGKILL cannot be caught, so the daemon has no chance to finish a scan or say goodbye to its
  // clients.
  ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
  for (int i = 0; i < 12; ++i) {
    const std::string verdict = finish(scans[i]);
    EXPECT_EQ(verdict.substr(0, 3), i % 2 ? "No " : "Yes") << i << ": " << verdict << ReadFile(home.file("debug.log"));
  }
  EXPECT_NE(classifier.daemon().pid(), first);
  EXPECT_FALSE(ProcessAlive(std::to_string(first)));
  // One death gives one warning, however many scans it cut short.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "SpamAssassin daemon was killed. Restarting it.");
}

TEST_F(PrivateSpamdTest, OnlyAChangedSetupRestartsIt) {
  classifier.prepare();
  ASSERT_TRUE(ready());
  const qint64 first = classifier.daemon().pid();
  setup.settings.ScanTimeout = 60;  // read by the client at each scan, not by the daemon
  setup.settings.DirToMonitor = home.path();
  EXPECT_EQ(finish(scan("a", GtubeMessage())).substr(0, 3), "Yes");
  // An unchanged pid is the proof that there was no restart: a restarted daemon is a new process.
  EXPECT_EQ(classifier.daemon().pid(), first);

  setup.settings.ParallelScans = 3;
  EXPECT_EQ(finish(scan("b", GtubeMessage())).substr(0, 3), "Yes");
  const qint64 second = classifier.daemon().pid();
  EXPECT_NE(second, first);
  const auto& argv = classifier.daemon().command().argv;
  // ParallelScans reaches the daemon as an argument of its command line, which a running process
  // cannot take up; hence the restart at the next scan.
  EXPECT_NE(std::find(argv.begin(), argv.end(), "--max-children=3"), argv.end());
  // Waited for rather than checked at once, since the old process may still be ending when its
  // successor already answers.
  EXPECT_TRUE(WaitFor([&] { return !ProcessAlive(std::to_string(first)); }));

  // An edit of the preferences file counts too: the daemon reads it only when it starts.
  const std::string prefs = home.write("prefs.txt", ReadFile(setup.settings.UserPrefs) + "required_score 4.0\n");
  setup.settings.UserPrefs = prefs;
  EXPECT_EQ(finish(scan("c", HamMessage())).substr(0, 3), "No ");
  const qint64 third = classifier.daemon().pid();
  EXPECT_NE(third, second);
  // The path stays the same and only the content changes, so comparing the settings alone would
  // miss this. The old text is read before the file is overwritten.
  home.write("prefs.txt", ReadFile(prefs) + "required_score 3.0\n");
  const std::string last = finish(scan("d", GtubeMessage()));
  EXPECT_EQ(last.substr(0, 3), "Yes") << last;
  EXPECT_NE(classifier.daemon().pid(), third);

  // An option it has no equivalent for: the daemon goes, and the program judges.
  setup.settings.Options = "-L -t";
  EXPECT_EQ(finish(scan("e", GtubeMessage())).substr(0, 3), "Yes");
  // The daemon must not idle on beside the program once it can no longer serve the settings.
  EXPECT_EQ(classifier.daemon().state(), SpamdDaemon::State::Stopped);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("\"-t\""), std::string::npos) << warnings[0];
}

// Stands in for SpamAssassin when the daemon cannot serve, so the test shows who judged.
class FallBackTest : public PrivateSpamdTest {
 protected:
  void SetUp() override {
    PrivateSpamdTest::SetUp();
    setup.settings.ExePath = WriteScript(home.path(), "classifier", StandInClassifier("7.5"));
  }

  // Our own spamd with the program behind it, and the warnings it gave.
  struct FallingBack {
    // The classifier takes a reference to standIn, so standIn is declared, and thus built, first.
    // The voice is set in the body, when said exists too.
    explicit FallingBack(ScanSetup& setup) : standIn{setup.settings}, classifier{setup.context, standIn} {
      classifier.setVoice({[this](const std::string& text) { said.push_back(text); }, [] { return std::string(); },
                           [](std::string) {}});
    }
    SpamAssassinProgram standIn;
    PrivateSpamdClassifier classifier;
    std::vector<std::string> said;
  };
};

TEST_F(FallBackTest, TheProgramJudgesWithOneWarningWhenTheDaemonCannotServe) {
  struct Case {
    const char* name;
    std::string spamdProgram;
    std::string options;
    std::string warning;
  } cases[] = {
      {"spamd missing", "/nonexistent/spamd", "-L",
       "SpamAssassin daemon /nonexistent/spamd is not installed (package spamd): running the SpamAssassin program "
       "for each message."},
      {"an option without equivalent", kSpamdProgram, "-L --mbox",
       "SpamAssassin option \"--mbox\" has no equivalent in the SpamAssassin daemon: running the SpamAssassin "
       "program for each message."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so a warning given or a daemon abandoned in one case cannot affect
    // the next.
    FallingBack both(setup);
    PrivateSpamdClassifier& fallingBack = both.classifier;
    const std::vector<std::string>& said = both.said;
    fallingBack.setSpamdProgram(c.spamdProgram);
    setup.settings.Options = c.options;
    EXPECT_EQ(finish(scan(fallingBack, "one", "Subject: SPAM\n\nSPAM\n")), "Yes 7.5");
    EXPECT_EQ(finish(scan(fallingBack, "two", "Subject: x\n\nx\n")), "No 0.0");
    // Two messages but one warning: the second goes to the program without a further word.
    EXPECT_EQ(said, std::vector<std::string>{c.warning});
    EXPECT_EQ(fallingBack.daemon().state(), SpamdDaemon::State::Stopped);
  }
}

// A spamd whose socket listens for seconds, then exits with code.
std::string kListensFor(const char* seconds, const char* code) {
  // The shell loop picks the socket path out of the arguments: "--socketpath=/run/s" leaves
  // "/run/s" in s. exec then puts Python in the shell's place, so a signal to the started process
  // reaches the listener itself. It never accepts, yet clients can connect, because the kernel
  // queues them up to the backlog of 8.
  return std::string("for a; do case \"$a\" in --socketpath=*) s=\"${a#--socketpath=}\";; esac; done\n"
                     "exec python3 -c 'import socket, sys, time\n"
                     "l = socket.socket(socket.AF_UNIX); l.bind(sys.argv[1]); l.listen(8)\n"
                     "time.sleep(float(sys.argv[2])); sys.exit(int(sys.argv[3]))' \"$s\" ") +
         seconds + " " + code;
}

TEST_F(FallBackTest, ADaemonThatNeverAnswersIsGivenUpAfterThreeStarts) {
  struct Case {
    const char* name;
    std::string body;
    const char* reason;
    std::chrono::milliseconds startLimit;
  } cases[] = {
      {"it exits", "exit 3", "SpamAssassin daemon exited with code 3.", std::chrono::seconds(60)},
      {"it stays silent", "exec sleep 600", "SpamAssassin daemon did not answer in time.", std::chrono::milliseconds(300)},
      // Its socket takes the scan, which no child ever reads: cut short, it costs the message no try.
      {"it listens, then exits", kListensFor("0.3", "3"), "SpamAssassin daemon exited with code 3.",
       std::chrono::seconds(60)},
      {"it listens and stays silent", kListensFor("600", "0"), "SpamAssassin daemon did not answer in time.",
       std::chrono::milliseconds(500)},
  };
  // The exiting daemons get a start limit of 60 seconds, so only their exit can end a start. The
  // silent ones get 300 or 500 milliseconds, so that three starts run out quickly.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FallingBack both(setup);
    PrivateSpamdClassifier& fallingBack = both.classifier;
    const std::vector<std::string>& said = both.said;
    fallingBack.setSpamdProgram(WriteScript(home.path(), "spamd", c.body));
    fallingBack.setRestartPause(std::chrono::milliseconds(1));
    fallingBack.daemon().setStartLimit(c.startLimit);
    const Scanned waiting = scan(fallingBack, "one", "Subject: SPAM\n\nSPAM\n");
    // The scan is sent before the first start has failed and has to outlive all three, without an
    // error of its own.
    EXPECT_EQ(finish(waiting), "Yes 7.5") << "the message that waited goes to the program";
    // The reason of the last failure and the decision form one warning; the single starts that
    // failed before it are not reported.
    EXPECT_EQ(said, std::vector<std::string>{std::string(c.reason) +
                                             " It never answered after 3 starts: running the SpamAssassin program "
                                             "for each message."});
  }
}

TEST_F(FallBackTest, WhatWaitsForTheDaemonGoesToTheProgramWhenAnotherChoiceIsApplied) {
  SpamAssassinProgram stand_in{setup.settings};
  PrivateSpamdClassifier waitingOne{setup.context, stand_in};
  // The start limit is left as it is, so that the message is still waiting when the setting
  // changes.
  waitingOne.setSpamdProgram(WriteScript(home.path(), "spamd", "exec sleep 600"));
  waitingOne.prepare();
  const Scanned waiting = scan(waitingOne, "one", "Subject: SPAM\n\nSPAM\n");
  // Here the timeout is the expected result: 300 milliseconds pass without an outcome, so what
  // follows really tests a waiting message.
  EXPECT_FALSE(WaitFor([&] { return waiting.outcome->has_value(); }, std::chrono::milliseconds(300)));
  // Only the setting changes and no method of the classifier is called, so it has to notice by
  // itself, pass the waiting scan on and stop the daemon.
  setup.settings.SpamdHosts = "";  // as Apply or SIGHUP leaves the record
  EXPECT_EQ(finish(waiting), "Yes 7.5");
  EXPECT_TRUE(WaitFor([&] { return waitingOne.daemon().state() == SpamdDaemon::State::Stopped; }));
}

}  // namespace
}  // namespace norvane::test
