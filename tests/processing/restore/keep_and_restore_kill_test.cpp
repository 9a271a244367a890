// Keep-then-act and the restore cut off by SIGKILL after any system call: the message is never lost
// (it stands whole, or its kept original does), nothing half-written is ever seen, and a restore run
// again after the kill finishes the work with one original in place and Norvane's copy gone.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <functional>
#include <vector>

#include "processing/ledger/ledger.h"
#include "processing/originals/originals_store.h"
#include "processing/restore/restore_original.h"
#include "processing/verdict/spam_actions.h"
#include "testsupport/syscall_kill.h"
#include "testsupport/testsupport.h"
#include "testsupport/tmpfs_mount.h"
#include "testsupport/verdict_support.h"

namespace norvane {
namespace {


// The two contents differ in header and filler and are compared in full, so a truncated or mixed
// file equals neither and shows up as half-written.
const std::string kOriginal = "Subject: wanted\n\n" + std::string(100 * 1024, 'o');
const std::string kOutput = "X-Spam-Flag: YES\nX-Spam-Status: Yes, hits=12.3 required=5.0\n\n" + std::string(100 * 1024, 's');

struct Case {
  const char* name;
  TSpamAction action;
  bool maildir;
};
const Case kCases[] = {
    {"mark", kMarkAction, false},   {"delete", kDeleteAction, false},  {"move", kMoveAction, false},
    {"maildir_mark", kMarkAction, true}, {"maildir_delete", kDeleteAction, true}, {"maildir_move", kMoveAction, true},
};
// Lets GoogleTest print a failing parameter by name instead of as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A store with one message, the classifier's output, an empty MoveDir and a state directory under root.
struct Files {
  // Builds on the declaration order of the members below: store needs root, fresh needs store,
  // message needs fresh. For a Maildir the message is store/new/X, otherwise store/X.msg.
  Files(const std::string& root, const Case& c)
      : root(root),
        store(root + "/store"),
        fresh(store + (c.maildir ? "/new" : "")),
        message(fresh + (c.maildir ? "/X" : "/X.msg")),
        output(root + "/sa.tmp"),
        state(root + "/state/") {
    // The empty name creates root itself and has to come first, as mkdir makes no parents.
    for (const char* dir : {"", "/store", "/store/new", "/store/cur", "/store/tmp", "/spam", "/state"})
      ::mkdir((root + dir).c_str(), 0700);
    test::WriteBytes(message, kOriginal);
    test::WriteBytes(output, kOutput);
    settings.DirToMonitor = store;
    settings.MessageExtention = ".msg";
    settings.StoreLayout = c.maildir ? kMaildirLayout : kFilesLayout;
    settings.SpamAction = c.action;
    settings.MoveDir = root + "/spam";
    settings.KeepOriginals = 14;
    paths.AppDir = state;
  }
  // Each stop has its own tree, so removing it here keeps a long run from filling the small memory
  // file system.
  ~Files() { QDir(QFile::decodeName(root.c_str())).removeRecursively(); }

  // Keeps the original and acts, as the engine does, with the ledger row written after the action.
  void keepThenAct(Ledger* ledger) {
    test::FixedClock clock(QDateTime::currentDateTime());
    DebugLog debug(false, "", clock);
    // Collects the paths the action creates. They are taken after the action, since the ledger
    // entry needs to know what was left behind.
    OwnFiles own;
    const ProcessingContext ctx{settings, paths, debug, clock, &own};
    MessageFile scanned;
    if (OpenMessageBeneath(store, message, scanned) != MessageOpen::Opened) return;
    DoSpamAction(ctx, scanned, output, "12.3");
    if (!ledger) return;
    LedgerEntry entry;
    // Comes from the file as it was opened, before the action, so it still identifies the original
    // when the path has since been replaced or removed.
    entry.handled = IdentityFrom(scanned.st);
    const std::vector<std::string> made = own.take();
    // The last file made counts as the one left behind. If none was made, leftPath stays empty and
    // the identity is looked up at the message's own path.
    entry.leftPath = made.empty() ? "" : made.back();
    entry.left = IdentityOf(made.empty() ? message : made.back());
    entry.path = message;
    entry.verdict = LedgerVerdict::Spam;
    ledger->record(entry, TotalsOf(LedgerVerdict::Spam, false));
  }

  RestoreResult restore() {
    // Opened anew for each call, so the restore after a kill depends only on what the killed one
    // left on disk.
    Ledger ledger(state + "norvane.db");
    return RestoreOriginal(ledger, OriginalsStore(state), settings, message, 1);
  }

  std::vector<std::string> contentsIn(const std::string& dir) const {
    std::vector<std::string> contents;
    for (const std::string& name : test::ListDir(dir)) {
      // Uses lstat and keeps regular files only, so subfolders such as new, and links, are not
      // read as messages.
      struct stat st {};
      if (::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        contents.push_back(test::ReadFile(dir + "/" + name));
    }
    return contents;
  }
  bool keptWhole() const {
    // The lookup needs key, which is set from the message's stat before anything has touched it.
    const std::optional<KeptOriginal> kept = OriginalsStore(state).read(key);
    return kept && kept->bytes == kOriginal;
  }
  // Every file in the store's folder and MoveDir is whole: the original, or the output.
  bool onlyWholeFiles() const {
    // store/tmp is searched too, so a partly written file fails the check even there. In the plain
    // layout fresh is the store itself.
    for (const std::string& dir : {fresh, settings.MoveDir, settings.MoveDir + "/new", store + "/tmp"})
      for (const std::string& content : contentsIn(dir))
        if (content != kOriginal && content != kOutput) return false;
    return true;
  }
  size_t originalsIn(const std::string& dir) const {
    const std::vector<std::string> all = contentsIn(dir);
    return static_cast<size_t>(std::count(all.begin(), all.end(), kOriginal));
  }
  // Counts copies of the output in the places where a message may stand. The classifier's own
  // sa.tmp lies directly under root and is therefore not counted.
  size_t outputsLeft() const {
    size_t n = 0;
    for (const std::string& dir : {fresh, settings.MoveDir, settings.MoveDir + "/new"}) {
      const std::vector<std::string> all = contentsIn(dir);
      n += static_cast<size_t>(std::count(all.begin(), all.end(), kOutput));
    }
    return n;
  }

  std::string root, store, fresh, message, output, state;
  TIniRec settings;
  RuntimePaths paths;
  OriginalKey key;
};

class KilledTest : public ::testing::TestWithParam<Case> {
 protected:
  // Kills run after each of its system calls in turn, on fresh files made by prepare; check judges what is left.
  void KillAtEveryStop(const std::function<void(Files&)>& prepare, const std::function<void(Files&)>& run,
                       const std::function<void(Files&, int stop)>& check) {
    const test::TmpfsMount memory("64m");
    const test::TempHome disk;
    // Prefers memory, as the work is repeated for every system call, and falls back to a temporary
    // directory where mounting is not possible. Both objects must outlive the loop.
    const std::string base = memory.mounted() ? memory.path() : disk.path();
    for (int stop = 0;; ++stop) {
      Files files(base + "/" + std::to_string(stop), GetParam());
      struct stat st {};
      ASSERT_EQ(::stat(files.message.c_str(), &st), 0);
      // Taken before prepare, because the action may replace or remove the message and its stat
      // would then no longer give the key of the original.
      files.key = KeyOf(st);
      prepare(files);
      // Only run is cut off; prepare has already completed in full. check therefore has to judge
      // by the files on disk.
      const test::Run ran = test::RunAndKillAfter([&] { run(files); }, stop);
      if (ran == test::Run::NotTraceable) GTEST_SKIP() << "tracing a child process is not permitted here";
      // run got through with fewer system calls than stop, so every earlier point has been tried
      // and the loop can end.
      if (ran == test::Run::Finished) break;
      check(files, stop);
      // Ends at the first stop that fails, since later ones would probably repeat the same message
      // many times.
      if (HasFatalFailure() || HasFailure()) return;
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Actions, KilledTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_P(KilledTest, KeepThenActNeverLosesTheMessage) {
  bool sawUntouched = false;
  bool sawActed = false;
  KillAtEveryStop([](Files&) {}, [](Files& f) { f.keepThenAct(nullptr); },
                  [&](Files& f, int stop) {
                    const bool untouched = test::ReadFile(f.message) == kOriginal;
                    EXPECT_TRUE(untouched || f.keptWhole()) << "lost after system call " << stop;
                    EXPECT_TRUE(f.onlyWholeFiles()) << "after system call " << stop;
                    (untouched ? sawUntouched : sawActed) = true;
                  });
  // Both states must have occurred. Without this, an action that never did anything would pass, as
  // the message would be found untouched at every stop.
  EXPECT_TRUE(sawUntouched);
  EXPECT_TRUE(sawActed);
}

TEST_P(KilledTest, ARestoreCutShortIsFinishedByTheNext) {
  bool sawBefore = false;
  bool sawAfter = false;
  KillAtEveryStop(
      [](Files& f) {
        // Lives only inside prepare, so it is closed before the restore opens the same database.
        Ledger ledger(f.state + "norvane.db");
        f.keepThenAct(&ledger);
      },
      [](Files& f) { f.restore(); },
      [&](Files& f, int stop) {
        // Even a restore that has already put the original back must not have dropped the kept
        // copy by the time it is cut off.
        EXPECT_TRUE(f.keptWhole()) << "after system call " << stop;
        EXPECT_TRUE(f.onlyWholeFiles()) << "after system call " << stop;
        (f.originalsIn(f.fresh) > 0 ? sawAfter : sawBefore) = true;
        const RestoreResult again = f.restore();
        EXPECT_TRUE(again.done) << again.text << " after system call " << stop;
        // If the kill came after the original was put back, the second restore has to recognise
        // it. Writing it again under another name would give a count of two.
        EXPECT_EQ(f.originalsIn(f.fresh), 1u) << "after system call " << stop;
        EXPECT_EQ(f.outputsLeft(), 0u) << "after system call " << stop;
        EXPECT_EQ(test::ReadFile(f.message), kOriginal) << "after system call " << stop;
      });
  // Shows that the kills fell on both sides of the moment the original returns, so the second
  // restore was tried from either state.
  EXPECT_TRUE(sawBefore);
  EXPECT_TRUE(sawAfter);
}

}  // namespace
}  // namespace norvane
