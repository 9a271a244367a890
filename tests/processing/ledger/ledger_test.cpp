/*
 * Drives the ledger, a SQLite store of handled messages, through recording, retrying, claiming,
 * restoring and pruning. File and Entry build identities and rows that differ just where a test
 * needs it; a test records them, then asks holds whether the same file seen again counts as
 * handled, or reads back totals, activity and rows. The counters passed to record and claim go
 * into running totals kept apart from the rows. Ledgers live in memory, except where a test
 * reopens one, starts from an older schema or needs a path on disk.
 */
#include "processing/ledger/ledger.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "testsupport/testsupport.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

constexpr int kMaxFailures = kMaxFailedScans;
constexpr const char* kBox = "/store";

// Device 1, size 42 and a ctime 5 after the mtime: File(7) is {1, 7, 42, 100, 105}, the numbers
// that the rows inserted by hand below repeat.
FileIdentity File(std::int64_t inode, std::int64_t mtime = 100) { return {1, inode, 42, mtime, mtime + 5}; }

// No left given means that the message stayed as the very file that was scanned. It does not mean
// deleted: a test of a deleted message resets left itself.
LedgerEntry Entry(const FileIdentity& file, LedgerVerdict verdict, std::optional<FileIdentity> left = std::nullopt,
                  std::int64_t at = 1000) {
  LedgerEntry entry;
  entry.handled = file;
  entry.left = left ? left : std::optional<FileIdentity>(file);
  entry.path = "/store/" + std::to_string(file.inode) + ".msg";
  entry.mailbox = entry.leftMailbox = kBox;
  entry.handledAtMs = at;
  entry.verdict = verdict;
  entry.result = "Non spam message.";
  return entry;
}

TEST(Ledger, KnowsAFileByIdentityWhateverItsNameOrStatusChange) {
  Ledger ledger(":memory:");
  ledger.record(Entry(File(7), LedgerVerdict::Ham), {});
  // Device, inode, size and mtime make the identity. The ctime is left out because a rename moves
  // it: 105 against 999 is still the same file, while a size of 43 or an mtime of 200 is another.
  struct Case {
    const char* name;
    FileIdentity file;
    bool held;
  } cases[] = {
      {"the same file", File(7), true},
      {"renamed: only its ctime moved", {1, 7, 42, 100, 999}, true},
      {"rewritten: new mtime", File(7, 200), false},
      {"grown", {1, 7, 43, 100, 105}, false},
      {"another inode", File(8), false},
      {"another device", {2, 7, 42, 100, 105}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ledger.holds(c.file, kBox), c.held) << c.name;
}

TEST(Ledger, KnowsAFileOnlyInTheMailboxItWasHandledOrLeftIn) {
  Ledger ledger(":memory:");
  // One row with two identities, each tied to its own mailbox: File(1) counts in /store, File(2)
  // in /spam, and neither counts in the other's place.
  LedgerEntry moved = Entry(File(1), LedgerVerdict::Spam, File(2));
  moved.leftMailbox = "/spam";
  ledger.record(moved, {});
  struct Case {
    const char* name;
    FileIdentity file;
    const char* mailbox;
    bool held;
  } cases[] = {
      {"the scanned file where it was scanned", File(1), kBox, true},
      {"a link of it in another mailbox", File(1), "/other", false},
      {"the moved copy where it was put", File(2), "/spam", true},
      {"a link of the moved copy elsewhere", File(2), kBox, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ledger.holds(c.file, c.mailbox), c.held) << c.name;

  // A failed scan in one mailbox does not count against another recipient's link.
  for (int failure = 1; failure <= kMaxFailures; ++failure) ledger.record(Entry(File(3), LedgerVerdict::Failed), {});
  LedgerEntry elsewhere = Entry(File(3), LedgerVerdict::Failed);
  elsewhere.mailbox = elsewhere.leftMailbox = "/other";
  // record returns the failures counted so far. It starts at 1 here although the same file has
  // reached the limit in /store.
  EXPECT_EQ(ledger.record(elsewhere, {}), 1);
}

TEST(Ledger, RowsOfTheFirstSchemaKnowNoMailboxAndMatchAny) {
  test::TempHome home;
  const std::string file = home.file("norvane.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // Builds a version 1 file by hand: the first schema step, one row with File(7)'s numbers, and
  // the version that tells Ledger which steps are still to run.
  const std::string first = std::string(LedgerSchema()[0]) +
                            "INSERT INTO messages(device, inode, size, mtime, ctime, path, handled, verdict)"
                            " VALUES(1, 7, 42, 100, 105, '/store/7.msg', 1000, 'ham'); PRAGMA user_version = 1;";
  ASSERT_EQ(sqlite3_exec(db, first.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  Ledger ledger(file);
  // The old row names no mailbox. Were that taken as a mismatch, a message handled before the
  // upgrade would be held nowhere.
  EXPECT_TRUE(ledger.holds(File(7), "/anywhere"));
}

TEST(Ledger, KnowsTheFileItLeftAndNothingOfADeletedOne) {
  Ledger ledger(":memory:");
  ledger.record(Entry(File(1), LedgerVerdict::Spam, File(2)), {});  // marked: a new inode in its place
  LedgerEntry deleted = Entry(File(3), LedgerVerdict::Spam);
  // Nothing was left behind, so the row knows this message by its scanned identity alone.
  deleted.left.reset();
  ledger.record(deleted, {});
  EXPECT_TRUE(ledger.holds(File(1), kBox));
  EXPECT_TRUE(ledger.holds(File(2), kBox));
  EXPECT_TRUE(ledger.holds(File(3), kBox));
  EXPECT_FALSE(ledger.holds(File(4), kBox));
}

TEST(Ledger, AFailedScanIsHeldOnlyOnceGivenUpUntilSentBackAndASuccessKeepsItsRow) {
  Ledger ledger(":memory:");
  LedgerEntry repeated = Entry(File(5), LedgerVerdict::Failed);
  // A failure marked as repeated is recorded without raising the count.
  repeated.repeatedFailure = true;
  // In each round the file is still free to be scanned before its failure is recorded. The last
  // round brings the count to the limit, and only then is the file held.
  for (int failure = 1; failure <= kMaxFailures; ++failure) {
    EXPECT_FALSE(ledger.holds(File(5), kBox)) << failure;
    EXPECT_EQ(ledger.record(Entry(File(5), LedgerVerdict::Failed), {}), failure);
    if (failure < kMaxFailures) {
      EXPECT_EQ(ledger.record(repeated, {}), failure) << "not counted";
    }
  }
  EXPECT_TRUE(ledger.holds(File(5), kBox));
  // Giving up does not queue a retry by itself; that takes sendBack.
  EXPECT_TRUE(ledger.takeRetries().empty());

  // Sent back (a start, a mended classifier, norvane --retry): taken once, with its count forgotten.
  EXPECT_EQ(ledger.sendBack(), 1);
  // sendBack returns how many messages it sent back, and the first call left none given up.
  EXPECT_EQ(ledger.sendBack(), 0);
  EXPECT_FALSE(ledger.holds(File(5), kBox));
  EXPECT_EQ(ledger.takeRetries(), std::vector<std::string>{"/store/5.msg"});
  EXPECT_TRUE(ledger.takeRetries().empty());
  // Taking the retry must not make the file held again, or the scan it was taken for would pass it
  // by.
  EXPECT_FALSE(ledger.holds(File(5), kBox));
  EXPECT_EQ(ledger.record(Entry(File(5), LedgerVerdict::Failed), {}), 1);

  ledger.record(Entry(File(6), LedgerVerdict::Failed), {});
  // A verdict returns 0 and takes over the row of the failure before it.
  EXPECT_EQ(ledger.record(Entry(File(6), LedgerVerdict::Ham, std::nullopt, 2000), {}), 0);
  EXPECT_TRUE(ledger.holds(File(6), kBox));
  const std::vector<LedgerActivity> recent = ledger.recent(10);
  // File(5) is missing from the list too, since its last record is a failure and not a verdict.
  ASSERT_EQ(recent.size(), 1u);  // one row: the failure became the verdict
  EXPECT_EQ(recent[0].message.MessagePath, "/store/6.msg");
}

// Rows of a ledger made before users were kept are nobody's; a retried scan's row takes the user
// of its verdict.
TEST(Ledger, KeepsWhoseMailEachMessageWasFromTheUpgradeOn) {
  test::TempHome home;
  const std::string file = home.file("norvane.db");
  {
    // The block closes this connection before Ledger opens the file and runs the later steps.
    SqliteDb first(file);
    UpgradeSchema(first, LedgerSchema().first(1));
    first.exec(
        "INSERT INTO messages(device, inode, size, mtime, ctime, path, handled, verdict)"
        " VALUES(1, 9, 42, 100, 105, '/store/9.msg', 1000, 'spam')");
  }
  Ledger ledger(file);
  LedgerEntry failed = Entry(File(5), LedgerVerdict::Failed);
  failed.user = "ann@example.org";
  ledger.record(failed, {});
  LedgerEntry retried = Entry(File(5), LedgerVerdict::Spam, std::nullopt, 1500);
  retried.user = "bob@example.org";
  // Same file, so the same row: its user changes from ann to bob along with the verdict.
  ledger.record(retried, {});
  LedgerEntry ham = Entry(File(6), LedgerVerdict::Ham);
  ham.user = "bob@example.org";
  ledger.record(ham, {});
  ledger.record(Entry(File(7), LedgerVerdict::Ham), {});

  const std::vector<UserCounts> users = ledger.users(0, 2000);
  // Ann's only row is now bob's, and the rows of files 9 and 7 have no user, so bob alone is
  // listed: spam from File(5), ham from File(6).
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].user, "bob@example.org");
  EXPECT_EQ(users[0].counts, (VerdictCounts{.spam = 1, .ham = 1}));
  // Bob's rows were handled at 1500 and 1000, both before this range.
  EXPECT_TRUE(ledger.users(1600, 2000).empty());
}

// The row written before a spam action acts, then completed by the record after it: one row,
// counted once, knowing the file the action left.
TEST(Ledger, AClaimedRowIsCompletedByTheNextRecordOfItsFileAndCountedOnce) {
  Ledger ledger(":memory:");
  // The first three counters are processed, skipped and spam. They are counted at the claim,
  // before the action has run.
  ledger.claim(Entry(File(1), LedgerVerdict::Spam, File(2)), {1, 0, 1, 0, 0});
  EXPECT_TRUE(ledger.holds(File(2), kBox)) << "the copy is known before it gets a name";
  LedgerEntry done = Entry(File(1), LedgerVerdict::Spam, File(2));
  done.result = "Spam message marked.";
  done.points = "12.5";
  ledger.record(done, {1, 0, 1, 0, 0});
  // The claim and its record both passed a processed count of 1, yet the total is 1: completing a
  // claim must not count again.
  EXPECT_EQ(ledger.totals().ProcessedCount, 1);
  ASSERT_EQ(ledger.recent(10).size(), 1u);
  EXPECT_EQ(ledger.recent(10)[0].message.Result, "Spam message marked.");

  // A record of another file is a row of its own, however a claim came before it.
  ledger.claim(Entry(File(3), LedgerVerdict::Spam, File(4)), {1, 0, 1, 0, 0});
  ledger.record(Entry(File(5), LedgerVerdict::Ham), {1, 0, 0, 1, 0});
  // One completed claim, one open claim and one plain record make three messages and three rows.
  EXPECT_EQ(ledger.totals().ProcessedCount, 3);
  EXPECT_EQ(ledger.recent(10).size(), 3u);
}

// A claim that no record completed is open: its action was cut off. The claimed copy finds its
// row; a release sends the message back once, and the totals lose what the claim counted.
TEST(Ledger, AClaimNoRecordCompletedIsOpenAndItsReleaseSendsTheMessageBack) {
  Ledger ledger(":memory:");
  const auto claimOf = [](std::int64_t inode, std::int64_t copy) {
    // Entry fills in a result, which would make the row look finished, so it is cleared below.
    LedgerEntry entry = Entry(File(inode), LedgerVerdict::Spam, File(copy));
    entry.result.clear();  // as the book writes a claim
    return entry;
  };
  const RunCounters spam = TotalsOf(LedgerVerdict::Spam, false);
  ledger.claim(claimOf(1, 2), spam);
  LedgerEntry done = claimOf(1, 2);
  done.result = "Spam message marked.";
  ledger.record(done, spam);
  ledger.claim(claimOf(3, 4), spam);

  const std::vector<LedgerRow> open = ledger.openClaims();
  // The claim of file 1 was completed by its record, which leaves only that of file 3 open.
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].entry.path, "/store/3.msg");
  ASSERT_TRUE(ledger.rowOfCopy(File(4)));
  // The copy is looked up by the identity left behind, so the scanned file finds nothing.
  EXPECT_EQ(ledger.rowOfCopy(File(4))->id, open[0].id);
  EXPECT_FALSE(ledger.rowOfCopy(File(3))) << "the scanned file is no copy";
  // The two claims made the totals 2. The first release takes them to 1, and the second must find
  // nothing to release, or they would fall to 0.
  for (int twice = 0; twice < 2; ++twice) ledger.releaseClaim(open[0].id);
  EXPECT_EQ(ledger.totals().ProcessedCount, 1);
  EXPECT_EQ(ledger.totals().SpamCount, 1);
  // The row no longer holds the file; otherwise the retry handed out below would be passed over.
  EXPECT_FALSE(ledger.holds(File(3), kBox));
  EXPECT_TRUE(ledger.openClaims().empty());
  EXPECT_EQ(ledger.takeRetries(), std::vector<std::string>{"/store/3.msg"});
}

TEST(Ledger, KeepsTotalsActivityAndHeartbeatAcrossReopeningAndPrunesOldRows) {
  test::TempHome home;
  const std::string file = home.file("norvane.db");
  {
    Ledger ledger(file);
    // No heartbeat yet is an unset value, not 0.
    EXPECT_FALSE(ledger.heartbeatNs());
    for (int i = 1; i <= 3; ++i) {
      // Messages 1 and 3 are spam and 2 is skipped, handled at 1000, 2000 and 3000: three
      // processed, two spam, one skipped.
      LedgerEntry entry = Entry(File(i), i == 2 ? LedgerVerdict::Skipped : LedgerVerdict::Spam, std::nullopt, i * 1000);
      entry.points = std::to_string(i);
      entry.subject = "subject " + std::to_string(i);
      ledger.record(entry, {1, i == 2 ? 1 : 0, i == 2 ? 0 : 1, 0, 0});
    }
    ledger.setHeartbeatNs(123456789);
  }
  Ledger ledger(file);
  EXPECT_EQ(ledger.heartbeatNs(), 123456789);
  const RunCounters totals = ledger.totals();
  EXPECT_EQ(totals.ProcessedCount, 3);
  EXPECT_EQ(totals.SpamCount, 2);
  EXPECT_EQ(totals.SkippedCount, 1);
  const std::vector<LedgerActivity> recent = ledger.recent(10);  // analysed messages only, newest first
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].handledAtMs, 3000);
  EXPECT_EQ(recent[0].message.Points, "3");
  EXPECT_EQ(recent[0].message.Subject, "subject 3");
  EXPECT_EQ(recent[1].message.MessagePath, "/store/1.msg");

  // Removes the rows handled at 1000 and 2000, the skipped one included, and returns their number.
  EXPECT_EQ(ledger.prune(2500), 2);
  EXPECT_FALSE(ledger.holds(File(1), kBox));
  EXPECT_TRUE(ledger.holds(File(3), kBox));
  EXPECT_EQ(ledger.totals().ProcessedCount, 3);  // totals are since the ledger was made
}

TEST(Ledger, TotalsGoPastTwoToTheThirtyOne) {
  Ledger ledger(":memory:");
  // 2^33 is 8589934592. A 32-bit step anywhere between the counters and the database column would
  // lose it.
  const std::int64_t beyond = std::int64_t{1} << 33;
  ledger.addTotals({beyond, 0, beyond, 0, 0});
  ledger.addTotals({1, 1, 0, 0, 0});
  EXPECT_EQ(ledger.totals().ProcessedCount, beyond + 1);
  EXPECT_EQ(ledger.totals().SpamCount, beyond);
}

TEST(Ledger, RefusesALedgerOfANewerSchemaAndAnUnwritablePlace) {
  test::TempHome home;
  const std::string file = home.file("norvane.db");
  { Ledger ledger(file); }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // Far above the number of schema steps, so the file looks written by a later program.
  sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  // Braces are needed: Ledger(file) as a statement would declare a variable named file and open
  // nothing.
  EXPECT_THROW(Ledger{file}, NorvaneError);
  // SQLite creates a missing file but not a missing directory.
  EXPECT_THROW(Ledger{home.file("missing/norvane.db")}, NorvaneError);
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

// A restore names its file in the row before the file exists: from then on the file is held,
// whatever becomes of the restore; its end is counted once, and the row is found by any of its paths.
TEST(Ledger, ARestoredFileIsHeldFromItsNamingAndTheRestoreIsCountedOnce) {
  Ledger ledger(":memory:");
  LedgerEntry moved = Entry(File(1), LedgerVerdict::Spam, File(2));
  moved.leftPath = "/junk/spam_0.msg";
  ledger.record(moved, {});
  const std::int64_t id = ledger.spamSince(0).at(0).id;
  // The same question as after restoring below, asked first to show that the naming is what makes
  // the file held.
  EXPECT_FALSE(ledger.holds(File(3), ""));

  // Stores the planned path and the identity together, so a restore cut off after this point still
  // leaves its file known.
  EXPECT_TRUE(ledger.restoring(id, "/store/1_0.msg", File(3)));
  EXPECT_TRUE(ledger.holds({1, 3, 42, 100, 12345}, "")) << "named: only its ctime differs";
  // An mtime of 101 instead of 100 means that the content was written again, which makes it
  // another file.
  EXPECT_FALSE(ledger.holds(File(3, 101), ""));
  // The path it was scanned at, the one it was moved to and the one named for the restore lead to
  // the same row.
  for (const char* path : {"/store/1.msg", "/junk/spam_0.msg", "/store/1_0.msg"})
    EXPECT_EQ(ledger.rowByPath(path).value().id, id) << path;
  EXPECT_FALSE(ledger.rowByPath("/store/2.msg"));

  EXPECT_TRUE(ledger.restored(id, "/store/1.msg", 5000));
  // Only the first end counts: the second is refused and must leave the time at 5000 and the count
  // at 1.
  EXPECT_FALSE(ledger.restored(id, "/store/1.msg", 6000));
  // Once restored, a row takes no new name, so File(4) is not recorded.
  EXPECT_FALSE(ledger.restoring(id, "/store/elsewhere.msg", File(4)));
  const LedgerRow row = ledger.row(id).value();
  EXPECT_EQ(row.restoredAtMs, 5000);
  // The path given at the end replaces /store/1_0.msg, the one named at the start.
  EXPECT_EQ(row.restoredPath, "/store/1.msg");
  EXPECT_EQ(row.entry.leftPath, "/junk/spam_0.msg");
  EXPECT_EQ(ledger.restores(), 1);
  EXPECT_FALSE(ledger.row(id + 1));
}

}  // namespace
}  // namespace norvane
