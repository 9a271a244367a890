// A ledger file of an older schema is brought up one version at a time, each step whole or not at all.
#include "processing/ledger/schema_upgrade.h"

#include <gtest/gtest.h>

#include <vector>

#include "processing/ledger/ledger.h"
#include "testsupport/testsupport.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

std::int64_t Count(SqliteDb& db, const char* sql) {
  SqliteStatement count(db, sql);
  count.step();
  // The number is read before reset, because a column's value is there only while the statement
  // stands on its row.
  const std::int64_t found = count.integer(0);
  count.reset();
  return found;
}

bool HasTable(SqliteDb& db, const std::string& name) {
  return Count(db, ("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '" + name + "'").c_str()) == 1;
}

TEST(SchemaUpgrade, ALedgerOfAnOlderSchemaTakesEachMissingStepAndKeepsItsRows) {
  test::TempHome home;
  const std::string file = home.file("norvane.db");
  {
    Ledger ledger(file);  // the schema of today, soon an old one
    LedgerEntry entry;
    entry.handled = {1, 7, 42, 100, 105};
    entry.path = "/store/7.msg";
    entry.verdict = LedgerVerdict::Ham;
    ledger.record(entry, {1, 0, 0, 1, 0});
  }
  // The file is at today's version, so with two steps added to the list it is exactly two versions
  // behind.
  std::vector<const char*> steps(LedgerSchema().begin(), LedgerSchema().end());
  steps.push_back("ALTER TABLE messages ADD COLUMN mail_user TEXT");
  steps.push_back("CREATE TABLE learned(message INTEGER NOT NULL, class TEXT NOT NULL)");

  SqliteDb db(file);
  UpgradeSchema(db, steps);
  // The version is the number of steps applied, so steps may be added at the end but not removed
  // or reordered.
  EXPECT_EQ(SchemaVersion(db), static_cast<std::int64_t>(steps.size()));
  // A column added without a default is NULL in the rows already there, which shows that the old
  // row was kept and not written anew.
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM messages WHERE path = '/store/7.msg' AND mail_user IS NULL"), 1);
  EXPECT_EQ(Count(db, "SELECT processed FROM state"), 1);
  EXPECT_TRUE(HasTable(db, "learned"));
  UpgradeSchema(db, steps);  // nothing left to do
  EXPECT_EQ(SchemaVersion(db), static_cast<std::int64_t>(steps.size()));
}

// Rows of scans that failed without a verdict, once taken as skips or left at the failure limit,
// come out of the upgrade given up, so that the next start sends them back; true skips stay.
TEST(SchemaUpgrade, OldFailuresTakenForSkipsOrLeftAtTheLimitBecomeGivenUp) {
  test::TempHome home;
  const std::string file = home.file("norvane.db");
  {
    SqliteDb db(file);
    // Stops at the first version, so that the rows below go in as an old program left them and
    // meet the later steps when Ledger opens the file.
    UpgradeSchema(db, LedgerSchema().first(1));
    // The first three rows are skips whose result text tells of a failed scan, and the fourth has
    // 8 failures, the limit. The fifth has 3 and may still be tried; the last was skipped for its
    // size, which another scan would not change.
    db.exec(
        "INSERT INTO messages(device, inode, size, mtime, ctime, path, handled, verdict, result, failures) VALUES"
        " (1, 1, 1, 1, 1, '/s/garbage', 1, 'skipped', 'SpamAssassin output has no X-Spam-Status line.', 0),"
        " (1, 2, 1, 1, 1, '/s/cut', 1, 'skipped', 'SpamAssassin output has no complete header block.', 0),"
        " (1, 3, 1, 1, 1, '/s/held', 1, 'skipped', 'Message still in use; skipped.', 0),"
        " (1, 4, 1, 1, 1, '/s/limit', 1, 'failed', 'SpamAssassin failed (exit code 2).', 8),"
        " (1, 5, 1, 1, 1, '/s/waiting', 1, 'failed', 'SpamAssassin failed (exit code 2).', 3),"
        " (1, 6, 1, 1, 1, '/s/large', 1, 'skipped', 'Message skipped due file size', 0)");
  }
  // Opening the ledger runs the upgrade; the second connection below only looks at what it left in
  // the file.
  Ledger ledger(file);
  SqliteDb db(file);
  SqliteStatement givenUp(db, "SELECT group_concat(path, ' ') FROM messages WHERE verdict = 'given up'");
  ASSERT_TRUE(givenUp.step());
  EXPECT_EQ(givenUp.text(0), "/s/garbage /s/cut /s/held /s/limit");
  givenUp.reset();
  EXPECT_EQ(
      Count(db, "SELECT COUNT(*) FROM messages WHERE path IN ('/s/waiting', '/s/large') AND verdict <> 'given up'"), 2);
}

TEST(SchemaUpgrade, AStepThatFailsIsUndoneWholeAndTheFileStaysAtTheVersionReached) {
  test::TempHome home;
  SqliteDb db(home.file("norvane.db"));
  // The second step is good up to its last statement: b gets created before c fails. Unless the
  // step is undone as a whole, b would stay behind and a later try would stumble over it.
  std::vector<const char*> steps = {"CREATE TABLE a(x)", "CREATE TABLE b(x); CREATE TABLE c(", "CREATE TABLE d(x)"};
  EXPECT_THROW(UpgradeSchema(db, steps), NorvaneError);
  // The first step stands by itself and is kept; the third is not tried after the failure.
  EXPECT_EQ(SchemaVersion(db), 1);
  EXPECT_TRUE(HasTable(db, "a"));
  EXPECT_FALSE(HasTable(db, "b"));

  steps[1] = "CREATE TABLE b(x)";  // a mended step takes it on from there
  // Starts at the second step. Running the first again would fail, since table a exists.
  UpgradeSchema(db, steps);
  EXPECT_EQ(SchemaVersion(db), 3);
  EXPECT_TRUE(HasTable(db, "d"));
}

TEST(SchemaUpgrade, AFileNewerThanTheStepsIsRefusedUntouched) {
  test::TempHome home;
  SqliteDb db(home.file("norvane.db"));
  db.exec("PRAGMA user_version = 5");
  const std::vector<const char*> steps = {"CREATE TABLE a(x)"};
  // Caught by hand, since the message is checked as well as the type.
  try {
    UpgradeSchema(db, steps);
    FAIL() << "no error";
  } catch (const NorvaneError& error) {
    EXPECT_STREQ(error.what(), "Message ledger: written by a newer Norvane (schema 5)");
  }
  // The check comes before any step: neither the version nor the tables have changed.
  EXPECT_EQ(SchemaVersion(db), 5);
  EXPECT_FALSE(HasTable(db, "a"));
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

TEST(SchemaUpgrade, ALedgerOfTheFirstVersionOpensWithItsRowsAndNothingRestored) {
  test::TempHome home;
  const std::string file = home.file("norvane.db");
  {
    SqliteDb db(file);
    // A span of one element, the first step only.
    UpgradeSchema(db, {LedgerSchema().begin(), 1});
    db.exec("INSERT INTO messages(device, inode, size, mtime, ctime, path, handled, verdict) "
            "VALUES(1, 7, 42, 100, 105, '/store/7.msg', 1000, 'spam')");
  }
  Ledger ledger(file);
  const std::optional<LedgerRow> row = ledger.rowByPath("/store/7.msg");
  ASSERT_TRUE(row);
  // The first schema had no columns for restores, so after the upgrade the old row reads as never
  // restored.
  EXPECT_FALSE(row->restored);
  EXPECT_FALSE(row->restoredAtMs);
  EXPECT_EQ(row->entry.leftPath, "");
  EXPECT_EQ(ledger.restores(), 0);
  // The row has no mailbox stored, so it matches whatever mailbox is asked for, the empty one too.
  EXPECT_TRUE(ledger.holds({1, 7, 42, 100, 105}, ""));
}

}  // namespace
}  // namespace norvane
