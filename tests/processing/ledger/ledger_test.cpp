#include "processing/ledger/ledger.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "testsupport/testsupport.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

constexpr int kMaxFailures = kMaxFailedScans;

FileIdentity File(std::int64_t inode, std::int64_t mtime = 100) { return {1, inode, 42, mtime, mtime + 5}; }

LedgerEntry Entry(const FileIdentity& file, LedgerVerdict verdict, std::optional<FileIdentity> left = std::nullopt,
                  std::int64_t at = 1000) {
  LedgerEntry entry;
  entry.handled = file;
  entry.left = left ? left : std::optional<FileIdentity>(file);
  entry.path = "/store/" + std::to_string(file.inode) + ".msg";
  entry.handledAtMs = at;
  entry.verdict = verdict;
  entry.result = "Non spam message.";
  return entry;
}

TEST(Ledger, KnowsAFileByIdentityWhateverItsNameOrStatusChange) {
  Ledger ledger(":memory:");
  ledger.record(Entry(File(7), LedgerVerdict::Ham), {});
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
  for (const Case& c : cases) EXPECT_EQ(ledger.holds(c.file), c.held) << c.name;
}

TEST(Ledger, KnowsTheFileItLeftAndNothingOfADeletedOne) {
  Ledger ledger(":memory:");
  ledger.record(Entry(File(1), LedgerVerdict::Spam, File(2)), {});  // marked: a new inode in its place
  LedgerEntry deleted = Entry(File(3), LedgerVerdict::Spam);
  deleted.left.reset();
  ledger.record(deleted, {});
  EXPECT_TRUE(ledger.holds(File(1)));
  EXPECT_TRUE(ledger.holds(File(2)));
  EXPECT_TRUE(ledger.holds(File(3)));
  EXPECT_FALSE(ledger.holds(File(4)));
}

TEST(Ledger, AFailedScanIsHeldOnlyOnceGivenUpUntilSentBackAndASuccessKeepsItsRow) {
  Ledger ledger(":memory:");
  LedgerEntry repeated = Entry(File(5), LedgerVerdict::Failed);
  repeated.repeatedFailure = true;
  for (int failure = 1; failure <= kMaxFailures; ++failure) {
    EXPECT_FALSE(ledger.holds(File(5))) << failure;
    EXPECT_EQ(ledger.record(Entry(File(5), LedgerVerdict::Failed), {}), failure);
    if (failure < kMaxFailures) {
      EXPECT_EQ(ledger.record(repeated, {}), failure) << "not counted";
    }
  }
  EXPECT_TRUE(ledger.holds(File(5)));
  EXPECT_TRUE(ledger.takeRetries().empty());

  // Sent back (a start, a mended classifier, norvane --retry): taken once, with its count forgotten.
  EXPECT_EQ(ledger.sendBack(), 1);
  EXPECT_EQ(ledger.sendBack(), 0);
  EXPECT_FALSE(ledger.holds(File(5)));
  EXPECT_EQ(ledger.takeRetries(), std::vector<std::string>{"/store/5.msg"});
  EXPECT_TRUE(ledger.takeRetries().empty());
  EXPECT_FALSE(ledger.holds(File(5)));
  EXPECT_EQ(ledger.record(Entry(File(5), LedgerVerdict::Failed), {}), 1);

  ledger.record(Entry(File(6), LedgerVerdict::Failed), {});
  EXPECT_EQ(ledger.record(Entry(File(6), LedgerVerdict::Ham, std::nullopt, 2000), {}), 0);
  EXPECT_TRUE(ledger.holds(File(6)));
  const std::vector<LedgerActivity> recent = ledger.recent(10);
  ASSERT_EQ(recent.size(), 1u);  // one row: the failure became the verdict
  EXPECT_EQ(recent[0].message.MessagePath, "/store/6.msg");
}

// The row written before a spam action acts, then completed by the record after it: one row,
// counted once, knowing the file the action left.
TEST(Ledger, AClaimedRowIsCompletedByTheNextRecordOfItsFileAndCountedOnce) {
  Ledger ledger(":memory:");
  ledger.claim(Entry(File(1), LedgerVerdict::Spam, File(2)), {1, 0, 1, 0, 0});
  EXPECT_TRUE(ledger.holds(File(2))) << "the copy is known before it gets a name";
  LedgerEntry done = Entry(File(1), LedgerVerdict::Spam, File(2));
  done.result = "Spam message marked.";
  done.points = "12.5";
  ledger.record(done, {1, 0, 1, 0, 0});
  EXPECT_EQ(ledger.totals().ProcessedCount, 1);
  ASSERT_EQ(ledger.recent(10).size(), 1u);
  EXPECT_EQ(ledger.recent(10)[0].message.Result, "Spam message marked.");

  // A record of another file is a row of its own, however a claim came before it.
  ledger.claim(Entry(File(3), LedgerVerdict::Spam, File(4)), {1, 0, 1, 0, 0});
  ledger.record(Entry(File(5), LedgerVerdict::Ham), {1, 0, 0, 1, 0});
  EXPECT_EQ(ledger.totals().ProcessedCount, 3);
  EXPECT_EQ(ledger.recent(10).size(), 3u);
}

TEST(Ledger, KeepsTotalsActivityAndHeartbeatAcrossReopeningAndPrunesOldRows) {
  test::TempHome home;
  const std::string file = home.file("norvane.db");
  {
    Ledger ledger(file);
    EXPECT_FALSE(ledger.heartbeatNs());
    for (int i = 1; i <= 3; ++i) {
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

  EXPECT_EQ(ledger.prune(2500), 2);
  EXPECT_FALSE(ledger.holds(File(1)));
  EXPECT_TRUE(ledger.holds(File(3)));
  EXPECT_EQ(ledger.totals().ProcessedCount, 3);  // totals are since the ledger was made
}

TEST(Ledger, RefusesALedgerOfANewerSchemaAndAnUnwritablePlace) {
  test::TempHome home;
  const std::string file = home.file("norvane.db");
  { Ledger ledger(file); }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_THROW(Ledger{file}, NorvaneError);
  EXPECT_THROW(Ledger{home.file("missing/norvane.db")}, NorvaneError);
}

}  // namespace
}  // namespace norvane
