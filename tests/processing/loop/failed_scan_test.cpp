// Only a verdict or a skip the administrator can see is final: every other ending of a scan
// leaves the message as it was and brings it back until a mended classifier judges it.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "engine_fixture.h"
#include "testsupport/spamd_support.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using namespace std::chrono_literals;
using test::Occurrences;
using test::ReadFile;
using test::WaitFor;

constexpr const char* kBody = "Subject: failing\n\nSPAM while the classifier fails";

// One way a scan can end without a verdict, and how the administrator mends it.
struct Ending {
  const char* name;
  const char* classifier;  // the script's body; empty: spamd on a port nothing listens on
  int scanTimeout = 0;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

const Ending kEndings[] = {
    {"exit 0 with garbage", "cat >/dev/null; echo 'no header here'"},
    {"no X-Spam-Status", "msg=$(cat); printf 'X-Other: 1\\n\\n%s\\n' \"$msg\""},
    {"output cut in its header", "cat >/dev/null; printf 'X-Spam-Flag: YES\\nX-Spam-Status: Yes, hits=9'"},
    {"exit 2", "cat >/dev/null; exit 2"},
    {"exit 126", "cat >/dev/null; exit 126"},
    {"exit 127", "cat >/dev/null; exit 127"},
    {"interpreter missing", nullptr},
    {"timeout", "cat >/dev/null; exec sleep 30", 1},
    {"spamd refused", ""},
};

class FailedScanTest : public EngineTest, public ::testing::WithParamInterface<std::tuple<Ending, TStoreLayout>> {
 protected:
  FailedScanTest() {
    useLayout(std::get<1>(GetParam()));
    settings.ScanTimeout = ending().scanTimeout;
    settings.ExePath = home.file("classifier");
    if (ending().classifier && !*ending().classifier) {
      port = test::FreeLocalPort();
      settings.SpamdHosts = "127.0.0.1:" + std::to_string(port);
    }
  }

  const Ending& ending() const { return std::get<0>(GetParam()); }

  void breakClassifier() {
    spamd.reset();
    if (!ending().classifier) {
      home.write("classifier", "#!/no/such/interpreter\n");
      ::chmod(settings.ExePath.c_str(), 0755);
    } else if (*ending().classifier) {
      test::WriteScript(home.path(), "classifier", ending().classifier);
    }
  }

  // The classifier answers from now on.
  void mend() {
    if (port)
      spamd = std::make_unique<test::FakeSpamd>(test::FakeSpamd::SpamAnswer, port);
    else
      test::WriteScript(home.path(), "classifier", test::StandInClassifier());
  }

  // The first failure comes back soon, later ones only after a long while: what brings the
  // message in then is a verdict or a restart.
  Engine& started() {
    engine().book().retries().setPauses({20ms, 1h});
    engine().StartMonitor();
    return engine();
  }

  uint16_t port = 0;
  std::unique_ptr<test::FakeSpamd> spamd;
};

std::string NameOf(const ::testing::TestParamInfo<std::tuple<Ending, TStoreLayout>>& info) {
  std::string name = std::get<0>(info.param).name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name + (std::get<1>(info.param) == kMaildirLayout ? "_maildir" : "_files");
}

INSTANTIATE_TEST_SUITE_P(Endings, FailedScanTest,
                         ::testing::Combine(::testing::ValuesIn(kEndings),
                                            ::testing::Values(kFilesLayout, kMaildirLayout)),
                         NameOf);

TEST_P(FailedScanTest, TheMessageStaysUntouchedIsRetriedAndIsScannedOnceMendedWithAndWithoutARestart) {
  for (const bool restartAfterMending : {false, true}) {
    SCOPED_TRACE(restartAfterMending ? "mended, then restarted" : "mended while running");
    breakClassifier();
    const std::string name = restartAfterMending ? "after-restart.msg" : "while-running.msg";
    restart();
    QSignalSpy processed(&started(), &Engine::messageProcessed);
    QSignalSpy scans(&engine(), &Engine::scanFinished);
    const std::string message = drop(name, kBody);
    ASSERT_TRUE(WaitFor([&] { return processed.count() >= 2 && drained(); }, 30s)) << "failed and retried";
    EXPECT_EQ(ReadFile(message), kBody);
    for (const QList<QVariant>& scan : scans) EXPECT_TRUE(scan[1].toBool()) << "a scan that failed, for the metrics";
    EXPECT_EQ(engine().faces().counters.SpamCount, 0);
    EXPECT_FALSE(engine().book().holds(*IdentityOf(message), message));

    mend();
    if (restartAfterMending) {
      restart();
      started();
    } else {
      drop("proof.msg", "Subject: proof\n\nham that the mended classifier judges");
    }
    ASSERT_TRUE(WaitFor(
        [&] { return Occurrences(ReadFile(nowAt(message, "SPAM while")), "X-Spam-Flag: YES") > 0 && drained(); }, 30s));
    EXPECT_EQ(Occurrences(ReadFile(nowAt(message, "SPAM while")), "X-Spam-Flag: YES"), 1u);
    EXPECT_TRUE(engine().book().retries().empty());
    engine().StopMonitor();
  }
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

// Each verdict sends the waiting message in again, and the classifier fails it the same way each
// time: those failures are not counted, so it is never given up for the others' sake.
TEST_F(EngineTest, VerdictsForOthersDoNotUseUpTheTriesOfAMessageTheClassifierKeepsFailing) {
  settings.ExePath = test::WriteScript(
      home.path(), "picky", "case \"$(cat)\" in *bad*) exit 0;; esac; printf 'X-Spam-Status: No\\n\\nok\\n'");
  engine().book().retries().setPauses({1h});
  QSignalSpy warnings(&engine(), &Engine::warning);
  QSignalSpy processed(&engine(), &Engine::messageProcessed);
  engine().StartMonitor();
  const std::string bad = drop("bad.msg", "bad");
  ASSERT_TRUE(WaitFor([&] { return processed.count() == 1 && drained(); }));
  for (int i = 0; i < 2 * kMaxFailedScans; ++i) {
    drop("ham" + std::to_string(i) + ".msg", "ham");
    // The ham, then the bad one sent in again by its verdict.
    ASSERT_TRUE(WaitFor([&] { return processed.count() == 3 + 2 * i && drained(); })) << i;
  }
  EXPECT_EQ(warnings.count(), 0);
  EXPECT_FALSE(engine().book().holds(*IdentityOf(bad), bad));
  EXPECT_FALSE(engine().book().retries().empty());
  EXPECT_EQ(ReadFile(bad), "bad");
}

// A message waiting at a start is reported by the start's catch-up, and may be reported again (by
// the watcher, by another catch-up) while its scan is in hand or after it failed: one arrival, one
// scan, and the failure waits for its retry.
TEST_F(EngineTest, AFailingMessageReportedTwiceAtAStartIsScannedOnceBeforeItsRetry) {
  const std::string runs = home.file("runs");
  const std::string gate = home.file("gate");
  // Notes the message's first line, waits at the gate, then fails.
  settings.ExePath = test::WriteScript(home.path(), "failing",
                                       "head -n 1 >> '" + runs + "'; while [ ! -e '" + gate +
                                           "' ]; do sleep 0.01; done; exit 70");
  const auto scansOf = [&](const std::string& line) { return Occurrences(ReadFile(runs), line + "\n"); };
  const auto settled = [&] { return drained() && !engine().book().catchingUp(); };
  engine().StartMonitor();  // the very first start catches up nothing
  engine().StopMonitor();

  const struct {
    const char* what;
    bool inHand;  // the second report comes while the first scan waits at the gate, else after its failure
    bool watcher;  // by the watcher (renamed away and back), else by another catch-up
  } cases[] = {
      {"the watcher, the scan in hand", true, true},
      {"the watcher, after the failure", false, true},
      {"a catch-up, the scan in hand", true, false},
      {"a catch-up, after the failure", false, false},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings.DirToMonitor = inbox + "/" + std::to_string(++round);
    std::filesystem::create_directories(settings.DirToMonitor);
    const std::string message = settings.DirToMonitor + "/waiting.msg";
    const std::string subject = "Subject: waiting " + std::to_string(round);
    test::WriteBytes(message, subject + "\n\nSPAM");
    std::filesystem::remove(gate);
    restart().book().retries().setPauses({1h});
    engine().StartMonitor();
    ASSERT_TRUE(WaitFor([&] { return scansOf(subject) == 1; }));
    if (!c.inHand) {
      test::WriteBytes(gate, "");
      ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.SkippedCount == 1 && settled(); }));
    }
    if (c.watcher) {
      std::filesystem::rename(message, message + ".away");
      std::filesystem::rename(message + ".away", message);
      // Reported after the rename, the last message's scan shows the watcher's report was taken.
      const std::string last = "Subject: last " + std::to_string(round);
      test::WriteBytes(settings.DirToMonitor + "/last.msg", last + "\n\nham");
      test::WriteBytes(gate, "");
      ASSERT_TRUE(WaitFor([&] { return scansOf(last) == 1 && settled(); }));
    } else {
      engine().book().catchUp();
      test::WriteBytes(gate, "");
      ASSERT_TRUE(WaitFor(settled));
    }
    EXPECT_EQ(scansOf(subject), 1u);
    EXPECT_FALSE(engine().book().retries().empty());
    EXPECT_EQ(ReadFile(message), subject + "\n\nSPAM");
  }
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

// A message given up on stays as it was and is not taken by a verdict for another message; what
// sends it back is a new run, a change of the classifier's settings at a start, or the rows marked
// by norvane --retry from another process, taken at the next heartbeat.
TEST_F(EngineTest, AMessageGivenUpOnComesBackByEachWayBackAndByNoOther) {
  enum class Way { SameSettingsAgain, NewRun, ClassifierChanged, RetryFromOutside };
  const struct {
    const char* name;
    Way way;
    bool comesBack;
  } cases[] = {
      {"the watcher restarted, settings as they were", Way::SameSettingsAgain, false},
      {"a new run", Way::NewRun, true},
      {"the classifier's settings changed", Way::ClassifierChanged, true},
      {"norvane --retry while running", Way::RetryFromOutside, true},
  };
  const std::string broken = home.file("broken");
  const std::string working = settings.ExePath;
  const std::string mendedToo = test::WriteScript(home.path(), "mended", test::StandInClassifier());
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.ExePath = test::WriteScript(home.path(), "broken", "cat >/dev/null; exit 2");
    restart().book().retries().setPauses({std::chrono::milliseconds(1)});
    engine().book().setHeartbeatInterval(std::chrono::milliseconds(20));
    QSignalSpy warnings(&engine(), &Engine::warning);
    engine().StartMonitor();
    const std::string message = drop("given-up" + std::to_string(++n) + ".msg", "SPAM given up on");
    // An earlier case's message may come back here too and be given up again.
    const auto givenUp = [&] {
      for (const QList<QVariant>& warning : warnings)
        if (warning[0].value<std::string>().starts_with("Gave up on \"" + message + "\" after 8 failed scans"))
          return true;
      return false;
    };
    ASSERT_TRUE(WaitFor([&] { return givenUp() && drained(); }));
    EXPECT_EQ(ReadFile(message), "SPAM given up on");

    // The classifier works again: another message's verdict does not bring the given-up one back.
    engine().StopMonitor();
    std::filesystem::copy_file(working, broken, std::filesystem::copy_options::overwrite_existing);
    engine().StartMonitor();
    const std::string other = drop("other" + std::to_string(n) + ".msg", "ham");
    ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.NonSpamCount == 1 && drained(); }));
    switch (c.way) {
      case Way::SameSettingsAgain:
        engine().StopMonitor();
        engine().StartMonitor();
        break;
      case Way::NewRun:
        restart().StartMonitor();
        break;
      case Way::ClassifierChanged:
        engine().StopMonitor();
        settings.ExePath = mendedToo;
        engine().StartMonitor();
        break;
      case Way::RetryFromOutside:
        EXPECT_EQ(Ledger(LedgerFile(paths)).sendBack(), 1);
        break;
    }
    const auto marked = [&] { return Occurrences(ReadFile(nowAt(message, "SPAM given up on")), "X-Spam-Flag: YES"); };
    if (c.comesBack) {
      ASSERT_TRUE(WaitFor([&] { return marked() == 1 && drained(); }));
    } else {
      drop("later" + std::to_string(n) + ".msg", "ham");
      ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.NonSpamCount >= 1 && drained(); }));
      EXPECT_EQ(marked(), 0u);
    }
    engine().StopMonitor();
    std::filesystem::remove(other);
  }
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

// A writer that holds its message through every held pass: the message is neither counted nor
// recorded, comes back while it is held, and is scanned once when the writer lets go, also when
// the run ended meanwhile.
TEST_F(EngineTest, AMessageHeldLongerThanEveryHeldPassIsScannedOnceItsWriterLetsGo) {
  for (const bool restartWhileHeld : {false, true}) {
    SCOPED_TRACE(restartWhileHeld ? "the run ended while it was held" : "in one run");
    bool held = true;
    const auto holding = [&](const std::string& path) { return held && path.ends_with("held.msg"); };
    restart().scanRun().setHeldFileWait(std::chrono::milliseconds(1), holding);
    engine().book().retries().setPauses({std::chrono::milliseconds(20)});
    QSignalSpy processed(&engine(), &Engine::messageProcessed);
    engine().StartMonitor();
    const std::string message = drop(restartWhileHeld ? "restart-held.msg" : "held.msg", "SPAM held by its writer");
    ASSERT_TRUE(WaitFor([&] { return engine().faces().lastResult == "Message still in use; tried again later."; }));
    // Back from its retry and held again: still nothing counted, nothing recorded.
    ASSERT_TRUE(WaitFor([&] { return engine().faces().lastResult == "Message still in use; queued again."; }));
    EXPECT_EQ(processed.count(), 0);
    EXPECT_EQ(engine().faces().counters.ProcessedCount, 0);
    EXPECT_FALSE(engine().book().holds(*IdentityOf(message), message));

    if (restartWhileHeld) restart().StartMonitor();
    held = false;
    ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.SpamCount == 1 && drained(); }));
    EXPECT_EQ(Occurrences(ReadFile(message), "X-Spam-Flag: YES"), 1u);
    EXPECT_EQ(engine().faces().counters.ProcessedCount, 1);
    engine().StopMonitor();
  }
}

}  // namespace
}  // namespace norvane
