// Nothing lost, nothing outside the store touched: failed scans, swapped directories, messages
// renamed over during their scan, and writers that hold a message past the wait.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>
#include <filesystem>
#include <optional>

#include "engine_fixture.h"
#include "testsupport/scan_support.h"
#include "testsupport/spamd_support.h"
#include "testsupport/testsupport.h"
#include "testsupport/tmpfs_mount.h"
#include "testsupport/verdict_support.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::ListDir;
using test::ReadFile;
using test::WaitFor;
using Names = std::vector<std::string>;
using engine_fixture::DirectoryOf;

constexpr const char* kSpam = "Subject: offer\n\nSPAM, buy now.\n";
constexpr TSpamAction kMark = kMarkAction, kDelete = kDeleteAction, kMove = kMoveAction;

class MessageSafetyTest : public EngineTest {
 protected:
  MessageSafetyTest() {
    settings.MoveDir = home.path() + "/spam";
    std::filesystem::create_directories(settings.MoveDir);
  }

  // Queues the message and runs the engine until the queue is empty.
  void handle(const std::string& path) {
    engine().QueueMessage(path);
    engine().StartMonitor();
    ASSERT_TRUE(WaitFor([&] { return drained(); }));
  }

  // A classifier that waits for the gate file before it answers as the stand-in does.
  void gateClassifier() {
    settings.ExePath = test::WriteScript(
        home.path(), "gated", test::StandInClassifier("9.0", "while [ ! -e '" + gate + "' ]; do sleep 0.01; done"));
  }
  // Queues path, waits until its scan is under way, runs meddle, then lets the classifier answer.
  void handleWhileScanning(const std::string& path, const std::function<void()>& meddle) {
    engine().QueueMessage(path);
    engine().StartMonitor();
    ASSERT_TRUE(WaitFor([&] { return engine().busy() && engine().queue().processing(0); }));
    meddle();
    home.write("gate", "");
    ASSERT_TRUE(WaitFor([&] { return drained(); }));
  }

  const std::string gate = home.file("gate");
};

using MessageSafetyLayoutTest = InEachLayout<MessageSafetyTest>;
NORVANE_IN_EACH_LAYOUT(MessageSafetyLayoutTest);

struct Ending {
  const char* what;
  std::string script;  // the program's; for spamd, its answer
  std::string result;
  bool spamd = false;
};

// Each way a classifier can end without a verdict leaves the message as it was, for every action.
TEST_P(MessageSafetyLayoutTest, ClassifierEndingsWithoutAVerdictLeaveTheMessageByteForByte) {
  const std::string header = "printf 'X-Spam-Flag: YES\\nX-Spam-Status: Yes, hits=9.0 required=5.0\\n\\n'";
  std::string spamdAnswer;
  test::FakeSpamd spamd([&](const std::string&) { return spamdAnswer; });
  ASSERT_TRUE(spamd.listening());
  const Ending endings[] = {
      {"exit 28 after part of the output", "cat > /dev/null; " + header + "; printf 'SP'; exit 28",
       "SpamAssassin failed (exit code 28)."},
      {"exit 1 without -e", test::StandInClassifier() + "\nexit 1", "SpamAssassin failed (exit code 1)."},
      {"garbage with exit 0", "cat > /dev/null; printf 'garbage'", "SpamAssassin output has no complete header block."},
      {"no X-Spam-Status", "cat > /dev/null; printf 'X-Spam-Flag: YES\\nSubject: x\\n\\nbody\\n'",
       "SpamAssassin output has no X-Spam-Status line."},
      // The most output the 31-byte message may have: four times its size and 1 MiB.
      {"huge output", "cat > /dev/null; " + header + "; exec yes", "SpamAssassin wrote more than 1048700 bytes."},
      {"spamd: spam with an empty body", "SPAMD/1.1 0 EX_OK\r\nContent-length: 0\r\nSpam: True ; 9.0 / 5.0\r\n\r\n",
       "Spamd answer from " + spamd.host() + " has no message.", true},
      {"spamd: body shorter than its Content-length",
       "SPAMD/1.1 0 EX_OK\r\nContent-length: 500\r\nSpam: True ; 9.0 / 5.0\r\n\r\nX-Spam-Flag: YES\r\n",
       "Spamd answer from " + spamd.host() + " was cut short.", true},
  };
  for (const Ending& e : endings) {
    for (const TSpamAction action : {kMark, kDelete, kMove}) {
      SCOPED_TRACE(std::string(e.what) + ", action " + std::to_string(action));
      engine_.reset();
      settings.SpamAction = action;
      settings.ExePath = test::WriteScript(home.path(), "ending", e.spamd ? "exit 99" : e.script);
      settings.SpamdHosts = e.spamd ? spamd.host() : "";
      spamdAnswer = e.script;
      const std::string message = drop("X.msg", kSpam);
      handle(message);
      EXPECT_EQ(ReadFile(message), kSpam);
      EXPECT_EQ(engine().faces().lastResult, e.result);
      EXPECT_EQ(engine().faces().counters.SkippedCount, 1);
      EXPECT_EQ(engine().faces().counters.SpamCount + engine().faces().counters.NonSpamCount, 0);
      EXPECT_EQ(ListDir(DirectoryOf(message)), Names{"X.msg"});
      EXPECT_EQ(moved(), Names{});
    }
  }
}

// The real SpamAssassin whose output cannot be stored (a full TMPDIR) gives no verdict.
TEST_F(MessageSafetyTest, RealSpamAssassinOnAFullTempDirectoryLeavesTheMessage) {
  if (!test::HaveSpamAssassin()) GTEST_SKIP() << "SpamAssassin is not installed here";
  test::TmpfsMount small("64k");
  if (!small.mounted()) GTEST_SKIP() << "mounting a tmpfs was refused";
  const test::TempHome scratch;
  const test::ScanSetup real(scratch);
  settings.ExePath = real.settings.ExePath;
  settings.Options = real.settings.Options;
  settings.ConfigDir = real.settings.ConfigDir;
  settings.UserPrefs = real.settings.UserPrefs;
  settings.MaxMessageSize = 1024;
  paths.PrivateTempDir = small.path() + "/";
  paths.SaTempFile = paths.PrivateTempDir + "sa.tmp";
  const QByteArray savedTmpdir = qgetenv("TMPDIR");
  qputenv("TMPDIR", QByteArray::fromStdString(small.path()));
  std::string spam = test::GtubeMessage();
  while (spam.size() < 66 * 1024) spam += "Padding line of a large spam message, to be kept whole.\n";
  const std::string message = drop("big.msg", spam);
  handle(message);
  if (savedTmpdir.isNull()) qunsetenv("TMPDIR"); else qputenv("TMPDIR", savedTmpdir);
  EXPECT_EQ(ReadFile(message), spam);
  EXPECT_EQ(engine().faces().counters.SkippedCount, 1) << engine().faces().lastResult;
  EXPECT_EQ(engine().faces().counters.SpamCount, 0) << engine().faces().lastResult;
}

// A subdirectory swapped for a link to a directory outside the store while its message is
// scanned: the action still happens in the directory that was scanned, never behind the link.
TEST_P(MessageSafetyLayoutTest, ADirectorySwappedForALinkDuringTheScanLeadsNowhere) {
  const auto marked = [](const std::string& dir) {
    const Names left = ListDir(dir);
    return left.size() == 1 && ReadFile(dir + "/" + left[0]).find("X-Spam-Flag: YES") != std::string::npos;
  };
  const struct {
    TSpamAction action;
    std::function<bool(const std::string& scannedDir)> inStore;
  } cases[] = {
      {kMark, marked},
      {kDelete, [](const std::string& dir) { return ListDir(dir).empty(); }},
      {kMove, [&](const std::string& dir) { return ListDir(dir).empty() && moved().size() == 1; }},
  };
  // The victim is laid out as the user's mail is, so a path followed anew would find it.
  const std::string inUser = maildir() ? "new/x.msg" : "x.msg";
  for (const auto& c : cases) {
    SCOPED_TRACE("action " + std::to_string(c.action));
    engine_.reset();
    std::filesystem::remove_all(inbox);
    std::filesystem::remove_all(home.file("victim"));
    std::filesystem::remove_all(settings.MoveDir);
    std::filesystem::create_directories(settings.MoveDir);
    std::filesystem::create_directories(inbox);
    settings.SpamAction = c.action;
    gateClassifier();
    ::unlink(gate.c_str());
    if (maildir()) {
      for (const char* sub : {"victim/cur", "victim/tmp"}) std::filesystem::create_directories(home.file(sub));
    }
    const std::string victim = home.write("victim/" + inUser, "another user's mail");
    ASSERT_EQ(::chown(victim.c_str(), 4321, 4321), 0);
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    const std::string message = drop("user/x.msg", kSpam);
    handleWhileScanning(message, [&] {
      std::filesystem::rename(inbox + "/user", inbox + "/user.old");
      std::filesystem::create_directory_symlink("../victim", inbox + "/user");
    });
    struct stat st {};
    ASSERT_EQ(::lstat(victim.c_str(), &st), 0);
    EXPECT_EQ(ReadFile(victim), "another user's mail");
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ListDir(DirectoryOf(victim)), Names{"x.msg"});
    if (maildir()) {
      EXPECT_EQ(ListDir(home.file("victim/tmp")), Names{});
    }
    EXPECT_TRUE(c.inStore(DirectoryOf(inbox + "/user.old/" + inUser))) << engine().faces().lastResult;
  }
}

// A message renamed over during its scan is a new message: it survives byte for byte.
TEST_P(MessageSafetyLayoutTest, AMessageRenamedOverDuringItsScanSurvives) {
  const struct {
    TSpamAction action;
    const char* result;
  } cases[] = {
      {kMark, "Mark action: Message file was replaced during the scan; left alone."},
      {kDelete, "Delete action: Message file was replaced during the scan; left alone."},
      {kMove, "Move action: Message file was replaced during the scan; left alone."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    engine_.reset();
    settings.SpamAction = c.action;
    gateClassifier();
    ::unlink(gate.c_str());
    const std::string message = drop("x.msg", kSpam);
    std::vector<std::string> results;
    QObject::connect(&engine(), &Engine::messageProcessed,
                     [&](const std::string&, const std::string&, const std::string& text) { results.push_back(text); });
    handleWhileScanning(message, [&] {
      const std::string fresh = home.write("elsewhere/fresh.tmp", "a new message, not the scanned one\n");
      std::filesystem::rename(fresh, message);
    });
    EXPECT_EQ(ReadFile(message), "a new message, not the scanned one\n");
    // The file renamed over it is a message of its own: scanned in its turn, not taken for the spam.
    ASSERT_TRUE(WaitFor([&] { return results.size() == 2 && drained(); })) << results.size();
    EXPECT_EQ(results, (Names{c.result, "Non spam message."}));
    EXPECT_EQ(ListDir(DirectoryOf(message)), Names{"x.msg"});
    EXPECT_EQ(moved(), Names{});
  }
}

// A writer that holds the message past the wait: the message is scanned whole, later.
TEST_P(MessageSafetyLayoutTest, AMessageHeldPastTheWaitIsScannedWholeLater) {
  const std::string message = drop("x.msg", "Subject: offer\n\nSPAM, first half");
  std::optional<test::FileHolder> writer(std::in_place, message, test::FileHolder::Hold::OpenForWriting);
  engine().QueueMessage(message);
  engine().StartMonitor();
  ASSERT_TRUE(WaitFor([&] { return engine().faces().lastResult == "Message still in use; queued again."; }));
  EXPECT_EQ(engine().faces().counters.ProcessedCount, 0);
  test::WriteBytes(message + ".whole", "Subject: offer\n\nSPAM, first half and second half\n");
  std::filesystem::copy_file(message + ".whole", message, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(message + ".whole");
  writer->release();
  ASSERT_TRUE(WaitFor([&] { return drained(); }));
  EXPECT_EQ(engine().faces().counters.ProcessedCount, 1);
  EXPECT_EQ(engine().faces().lastResult, "Spam message marked.");
  EXPECT_NE(ReadFile(nowAt(message, "second half")).find("X-Spam-Flag: YES"), std::string::npos);
}

}  // namespace
}  // namespace norvane
