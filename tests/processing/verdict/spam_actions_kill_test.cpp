// A spam action cut off by SIGKILL at any moment leaves the message or its complete replacement.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "processing/cleanup/leftover_names.h"
#include "processing/ledger/file_identity.h"
#include "processing/verdict/spam_actions.h"
#include "testsupport/syscall_kill.h"
#include "testsupport/testsupport.h"
#include "testsupport/tmpfs_mount.h"
#include "testsupport/verdict_support.h"

namespace norvane {
namespace {

using test::Run;
using test::RunAndKillAfter;

// Several read and write calls long.
const std::string kOriginal(256 * 1024, 'o');
const std::string kOutput =
    "X-Spam-Flag: YES\nX-Spam-Status: Yes, hits=12.3 required=5.0\n\n" + std::string(256 * 1024, 's');

// A message, its classifier output and an empty MoveDir under root; with maildir the store is a
// Maildir and the message in its new/.
struct Files {
  Files(const std::string& root, bool maildir)
      : root(root),
        message(root + (maildir ? "/store/new/X" : "/store/X.msg")),
        output(root + "/work/sa.tmp"),
        moveDir(root + "/spam") {
    for (const char* dir : {"", "/store", "/store/new", "/store/cur", "/store/tmp", "/work", "/spam"}) {
      if (maildir || !std::string(dir).starts_with("/store/")) ::mkdir((root + dir).c_str(), 0700);
    }
    test::WriteBytes(message, kOriginal);
    test::WriteBytes(output, kOutput);
  }
  ~Files() { QDir(QFile::decodeName(root.c_str())).removeRecursively(); }
  std::string root, message, output, moveDir;
};

// Kills action after each of its system calls in turn, on fresh files each time; holds(files) must be true after each
// kill, and replaced(files) must come out both ways, which proves the kills fell before and after the
// moment the message was given up.
void KillAtEveryStop(const std::function<void(const Files&)>& action, const std::function<bool(const Files&)>& holds,
                     const std::function<bool(const Files&)>& replaced, bool maildir = false) {
  // The files live in memory where the machine allows: flushing to a disk hundreds of times adds nothing here.
  const test::TmpfsMount memory("32m");
  const test::TempHome disk;
  const std::string base = memory.mounted() ? memory.path() : disk.path();
  bool sawOriginal = false;
  bool sawReplaced = false;
  for (int stop = 0;; ++stop) {
    const Files files(base + "/" + std::to_string(stop), maildir);
    const Run run = RunAndKillAfter([&] { action(files); }, stop);
    if (run == Run::NotTraceable) GTEST_SKIP() << "tracing a child process is not permitted here";
    if (run == Run::Finished) break;
    ASSERT_TRUE(holds(files)) << "killed after system call " << stop;
    (replaced(files) ? sawReplaced : sawOriginal) = true;
  }
  EXPECT_TRUE(sawOriginal);
  EXPECT_TRUE(sawReplaced);
}

// Whatever stands in dir is whole: each file holds one of the given contents.
bool OnlyWholeFiles(const std::string& dir, const std::vector<std::string>& contents) {
  for (const std::string& name : test::ListDir(dir)) {
    if (std::find(contents.begin(), contents.end(), test::ReadFile(dir + "/" + name)) == contents.end()) return false;
  }
  return true;
}

TEST(SpamActionKilled, MarkLeavesMessageOrItsMarkedCopy) {
  KillAtEveryStop([](const Files& f) { MarkAction(TIniRec{}, test::Scanned(f.message), f.output, "12.3"); },
                  [](const Files& f) {
                    const std::string now = test::ReadFile(f.message);
                    return (now == kOriginal || now == kOutput) && OnlyWholeFiles(f.root + "/store", {kOriginal, kOutput});
                  },
                  [](const Files& f) { return test::ReadFile(f.message) == kOutput; });
}

// A Maildir keeps the message, or the marked copy under its new name, or for a moment both: never
// less, and nothing half-written in new/ or tmp/.
TEST(SpamActionKilled, MaildirMarkLeavesTheMessageOrItsMarkedCopy) {
  KillAtEveryStop(
      [](const Files& f) {
        TIniRec settings;
        settings.StoreLayout = kMaildirLayout;
        MessageFile message;
        if (OpenMessageBeneath(f.root + "/store", f.message, message) == MessageOpen::Opened)
          MarkAction(settings, message, f.output, "12.3");
      },
      [](const Files& f) {
        return !test::ListDir(f.root + "/store/new").empty() && OnlyWholeFiles(f.root + "/store/new", {kOriginal, kOutput}) &&
               OnlyWholeFiles(f.root + "/store/tmp", {kOutput});
      },
      [](const Files& f) { return !test::FileExists(f.message); }, true);
}

TEST(SpamActionKilled, MoveLeavesMessageOrItsCompleteCopy) {
  const auto moved = [](const Files& f) { return test::ReadFile(f.moveDir + "/spam_0.msg") == kOutput; };
  KillAtEveryStop(
      [](const Files& f) {
        TIniRec settings;
        settings.MoveDir = f.moveDir;
        settings.MessageExtention = ".msg";
        MoveAction(settings, test::Scanned(f.message), f.output, nullptr);
      },
      [&](const Files& f) {
        // The message stands in the store, under its name or set aside while its copy is placed, or was moved.
        const bool inStore = !test::ListDir(f.root + "/store").empty();
        return (inStore || (!test::FileExists(f.message) && moved(f))) &&
               OnlyWholeFiles(f.root + "/store", {kOriginal}) && OnlyWholeFiles(f.moveDir, {kOutput});
      },
      [](const Files& f) { return !test::FileExists(f.message); });
}

// The Maildir's own Junk appears whole or not at all, listed before it appears; the spam is in
// INBOX or, complete, in Junk.
TEST(SpamActionKilled, MoveToTheMaildirsOwnJunkLeavesMessageOrItsCompleteCopy) {
  const auto junk = [](const Files& f) { return f.root + "/store/.Junk"; };
  KillAtEveryStop(
      [](const Files& f) {
        TIniRec settings;
        settings.DirToMonitor = f.root;
        settings.StoreLayout = kMaildirLayout;
        settings.MoveDir = ".Junk";
        MessageFile message;
        if (OpenMessageBeneath(f.root, f.message, message) == MessageOpen::Opened)
          MoveAction(settings, message, f.output, nullptr);
      },
      [&](const Files& f) {
        const bool made = test::FileExists(junk(f));
        const std::vector<std::string> whole = {"cur", "maildirfolder", "new", "tmp"};
        const std::string listed = test::ReadFile(f.root + "/store/subscriptions");
        // The message stands in new/, under its name or set aside while its copy is placed, or was moved.
        const bool inStore = !test::ListDir(f.root + "/store/new").empty() &&
                             OnlyWholeFiles(f.root + "/store/new", {kOriginal});
        return (listed == "Junk\n" || (!made && listed.empty())) && (!made || test::ListDir(junk(f)) == whole) &&
               (!made || OnlyWholeFiles(junk(f) + "/new", {kOutput})) &&
               (inStore || (!test::FileExists(f.message) && test::ListDir(junk(f) + "/new").size() == 1));
      },
      [](const Files& f) { return !test::FileExists(f.message); }, true);
}

// The ledger's claim as an action makes it before its copy has a name: the copy's status and the
// scanned message's, kept where the clean-up after the kill reads them, whole or not at all.
struct Claimed {
  struct stat copy {};
  struct stat message {};
};

void WriteClaim(const Files& f, const Claimed& claimed) {
  const std::string written = f.root + "/claim.tmp";
  test::WriteBytes(written, std::string(reinterpret_cast<const char*>(&claimed), sizeof claimed));
  ::rename(written.c_str(), (f.root + "/claim").c_str());
}

std::optional<Claimed> ReadClaim(const Files& f) {
  const std::string bytes = test::ReadFile(f.root + "/claim");
  if (bytes.size() != sizeof(Claimed)) return std::nullopt;
  Claimed claimed;
  std::memcpy(&claimed, bytes.data(), sizeof claimed);
  return claimed;
}

// The settings of a run on f's store; junk: Move goes into the Maildir's own .Junk.
TIniRec SettingsFor(const Files& f, TSpamAction action, bool maildir, bool junk) {
  TIniRec settings;
  settings.SpamAction = action;
  settings.DirToMonitor = f.root;
  settings.MoveDir = junk ? ".Junk" : f.moveDir;
  settings.MessageExtention = ".msg";
  if (maildir) settings.StoreLayout = kMaildirLayout;
  return settings;
}

// The spam action as a run does it, the output stamped with the mark first and the claim written.
void ActAsARunDoes(const Files& f, const TIniRec& settings, const OwnMark& mark) {
  const RuntimePaths paths;
  const test::FixedClock clock{QDateTime(QDate(2027, 1, 3), QTime(12, 0))};
  const DebugLog debug{false, "", clock};
  MessageFile message;
  OwnFiles own;
  own.setClaim([&](const struct stat* left) {
    if (left) WriteClaim(f, {*left, message.st});
    return true;
  });
  const ProcessingContext context{settings, paths, debug, clock, &own, &mark};
  if (OpenMessageBeneath(f.root + "/store", f.message, message) == MessageOpen::Opened)
    DoSpamAction(context, message, f.output, "12.3", nullptr);
}

bool SameFile(const struct stat& a, const struct stat& b) { return IdentityFrom(a).sameFile(IdentityFrom(b)); }

// What the next start does with the hidden names in store and the copies in the Maildirs' tmp/;
// true when none of them is left.
bool CleanedUp(const Files& f, const std::string& store, const TIniRec& settings, const OwnMark& mark) {
  for (const std::string& name : test::ListDir(store))
    if (HiddenNameFor(name)) ResolveLeftover(store + "/" + name, PlacesFor(mark, settings, store + "/" + name));
  const std::optional<Claimed> claimed = ReadClaim(f);
  const std::vector<std::string> tmps = {f.root + "/store/tmp", f.root + "/store/.Junk/tmp"};
  for (const std::string& tmp : tmps) {
    for (const std::string& name : test::ListDir(tmp)) {
      if (!claimed) continue;
      const CopyClaim claim{[&](const struct stat& st) { return SameFile(st, claimed->copy); }, f.message,
                            [&](const struct stat& st) { return SameFile(st, claimed->message); }};
      ResolveClaimedCopy(tmp + "/" + name, f.root, claim);
    }
  }
  for (const std::string& name : test::ListDir(store))
    if (HiddenNameFor(name)) return false;
  // A folder cut off while it was made stays in tmp/ under a hidden name: no copy of a message.
  for (const std::string& tmp : tmps)
    for (const std::string& name : test::ListDir(tmp))
      if (!std::filesystem::is_directory(tmp + "/" + name)) return false;
  return true;
}

// The contents of the files standing in dir, in name order.
std::vector<std::string> Contents(const std::string& dir) {
  std::vector<std::string> contents;
  for (const std::string& name : test::ListDir(dir)) contents.push_back(test::ReadFile(dir + "/" + name));
  return contents;
}

// After a kill at any moment and the clean-up at the next start, no hidden name and no copy in a
// tmp/ is left, and the message stands once: as it was (to be scanned again), or marked, or moved.
TEST(SpamActionKilled, TheCleanUpAtStartLeavesNoHiddenNameAndTheMessageOnce) {
  const OwnMark mark(QByteArray(32, 'k'));
  // As a classifier's output does, it holds the message's body.
  const std::string output = "X-Spam-Flag: YES\nX-Spam-Status: Yes, hits=12.3 required=5.0\n\n" + kOriginal;
  std::string marked;
  {
    const test::TempHome home;
    const std::string stamped = home.write("out", output);
    ASSERT_TRUE(mark.stamp(stamped, nullptr));
    marked = test::ReadFile(stamped);
  }
  using Strings = std::vector<std::string>;
  const struct {
    const char* what;
    TSpamAction action;
    bool maildir;
    bool junk = false;
  } cases[] = {
      {"Mark", kMarkAction, false},
      {"Mark in a Maildir", kMarkAction, true},
      {"Move", kMoveAction, false},
      {"Move from a Maildir", kMoveAction, true},
      {"Move into the Maildir's own Junk", kMoveAction, true, true},
      {"Delete", kDeleteAction, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool moves = c.action == kMoveAction;
    KillAtEveryStop(
        [&](const Files& f) {
          test::WriteBytes(f.output, output);
          ActAsARunDoes(f, SettingsFor(f, c.action, c.maildir, c.junk), mark);
        },
        [&](const Files& f) {
          const std::string store = c.maildir ? f.root + "/store/new" : f.root + "/store";
          const std::string moveDir = c.junk ? f.root + "/store/.Junk/new" : c.maildir ? f.moveDir + "/new" : f.moveDir;
          if (!CleanedUp(f, store, SettingsFor(f, c.action, c.maildir, c.junk), mark)) return false;
          const Strings here = Contents(store);
          const Strings there = moves ? Contents(moveDir) : Strings{};
          const bool untouched = here == Strings{kOriginal} && there.empty();
          const bool done = c.action == kMarkAction ? here == Strings{marked}
                                                    : here.empty() && there == (moves ? Strings{marked} : Strings{});
          return untouched || done;
        },
        [&](const Files& f) { return test::ReadFile(f.message) != kOriginal; }, c.maildir);
  }
}

}  // namespace
}  // namespace norvane
