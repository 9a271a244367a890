// The engine hears users' moves of the messages it handled in Maildirs: real inotify, a stand-in
// classifier and a stand-in sa-learn beside it that writes down what it was taught.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_fixture.h"
#include "processing/originals/originals_store.h"
#include "processing/restore/restore_original.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::ReadFile;
using test::WaitFor;

class EngineLearningTest : public EngineTest {
 protected:
  // A Maildir with a Junk folder, learning on, and a ham the running engine has judged.
  std::string handledHam(const std::string& body) {
    useLayout(kMaildirLayout);
    engine_fixture::MakeMaildir(inbox + "/.Junk");
    settings.LearnFromMoves = 1;
    settings.JunkFolders = ".Junk";
    test::WriteScript(home.path(), "sa-learn", "printf '%s ' \"$1\" >> " + taught + "; cat >> " + taught);
    engine().StartMonitor();
    const std::string delivered = drop("1.host", body);
    EXPECT_TRUE(WaitFor([&] { return engine().faces().counters.ProcessedCount == 1 && drained(); }));
    return delivered;
  }

  const std::string taught = home.file("taught");  // each lesson: its option, then the message
};

TEST_F(EngineLearningTest, AMoveIntoJunkAndBackIsLearnedAndNeverScannedAgain) {
  const std::string delivered = handledHam("Subject: hello\n\nham\n");

  std::filesystem::rename(delivered, inbox + "/.Junk/cur/1.host:2,S");
  ASSERT_TRUE(WaitFor([&] { return engine().activity().rowCount() == 2; }));
  std::filesystem::rename(inbox + "/.Junk/cur/1.host:2,S", inbox + "/.Junk/cur/1.host:2,ST");  // flagged
  std::filesystem::rename(inbox + "/.Junk/cur/1.host:2,ST", inbox + "/cur/1.host:2,ST");
  ASSERT_TRUE(WaitFor([&] { return engine().activity().rowCount() == 3; })) << ReadFile(settings.LogFile);
  EXPECT_EQ(ReadFile(taught), "--spam " + ReadFile(inbox + "/cur/1.host:2,ST") + "--ham " +
                                  ReadFile(inbox + "/cur/1.host:2,ST"));
  EXPECT_EQ(engine().activity().index(0, 3).data().toString().toStdString(), "Learned as ham: moved out of Junk");
  EXPECT_EQ(engine().activity().index(1, 3).data().toString().toStdString(), "Learned as spam: moved to Junk");
  EXPECT_EQ(engine().faces().counters.ProcessedCount, 1) << "a moved message is not scanned again";
  const std::string log = ReadFile(settings.LogFile);
  EXPECT_NE(log.find("Learned as spam: moved to Junk"), std::string::npos) << log;
}

// A move made while Norvane was stopped is found by the catch-up at start, and learned once
// however often it is found again.
TEST_F(EngineLearningTest, AMoveWhileStoppedIsCaughtUpAndLearnedOnce) {
  const std::string delivered = handledHam("ham");
  engine().StopMonitor();
  engine_.reset();

  std::filesystem::rename(delivered, inbox + "/.Junk/cur/1.host:2,S");
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    engine().StartMonitor();
    ASSERT_TRUE(WaitFor([&] { return !engine().book().catchingUp() && engine().learning().idle(); }));
    EXPECT_EQ(ReadFile(taught), "--spam ham");
    EXPECT_EQ(engine().faces().counters.ProcessedCount, 0) << "a file in cur/ is never scanned";
    engine().StopMonitor();
    engine_.reset();
  }
}

// A restore gives back a false positive: the original learned as ham once, wherever the spam
// action had put it, and then counts as ham.
TEST_F(EngineLearningTest, ARestoredSpamIsLearnedAsHamOnce) {
  const struct {
    const char* what;
    TSpamAction action;
    const char* moveDir;
  } cases[] = {
      {"marked in place", kMarkAction, ""},
      {"moved into the user's Junk", kMoveAction, ".Junk"},
  };
  useLayout(kMaildirLayout);
  engine_fixture::MakeMaildir(inbox + "/.Junk");
  settings.LearnFromMoves = 1;
  settings.JunkFolders = ".Junk";
  settings.KeepOriginals = 14;
  test::WriteScript(home.path(), "sa-learn", "printf '%s ' \"$1\" >> " + taught + "; cat >> " + taught);
  engine().StartMonitor();
  int handled = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(taught.c_str());
    settings.SpamAction = c.action;
    settings.MoveDir = c.moveDir;
    const std::string body = std::string("Subject: offer\n\nSPAM ") + c.what + "\n";
    const std::string name = std::to_string(handled) + ".host";
    const std::string delivered = drop(name, body);
    ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.ProcessedCount == handled + 1 && drained(); }));
    ++handled;
    const size_t rows = static_cast<size_t>(engine().activity().rowCount());
    const RestoreResult restored = RestoreOriginal(engine().book().ledger(), OriginalsStore(paths.StateDirectory()),
                                                   settings, delivered, clock.now().toMSecsSinceEpoch());
    ASSERT_TRUE(restored.done) << restored.text;
    ASSERT_EQ(ReadFile(delivered), body) << "given back under its own name";
    ASSERT_TRUE(WaitFor([&] { return static_cast<size_t>(engine().activity().rowCount()) == rows + 1; }))
        << ReadFile(settings.LogFile);
    EXPECT_EQ(engine().activity().index(0, 3).data().toString().toStdString(), "Learned as ham: restored");
    EXPECT_EQ(ReadFile(taught), "--ham " + body) << "the original, as it came";
    std::filesystem::rename(delivered, inbox + "/cur/" + name + ":2,S");  // read: nothing more to learn
    ASSERT_TRUE(WaitFor([&] { return engine().learning().idle(); }));
    EXPECT_EQ(ReadFile(taught), "--ham " + body);
  }
  EXPECT_EQ(engine().faces().counters.ProcessedCount, handled) << "a restored message is not scanned again";
  EXPECT_EQ(engine().learning().totals().ham, handled);
}

}  // namespace
}  // namespace norvane
