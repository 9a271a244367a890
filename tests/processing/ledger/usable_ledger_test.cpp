/*
 * Checks that opening a ledger yields a working one whatever lies at its path. A healthy file is
 * kept and a missing one made. Anything unusable is moved aside under a name ending in the time
 * passed in, and a new ledger takes its place. Where no file can be made, the ledger lives in
 * memory. The warning is empty in the first two cases and tells what happened in the others.
 */
#include "processing/ledger/usable_ledger.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "testsupport/testsupport.h"
#include "testsupport/verdict_support.h"

namespace norvane {
namespace {

// A fixed time, so that the name of the file set aside can be foretold.
constexpr const char* kTime = "20270103-120000";

// A ledger with one heartbeat and enough rows to span several pages.
void MakeLedger(const std::string& file) {
  Ledger ledger(file);
  ledger.setHeartbeatNs(42);
  // 200 paths of over 100 letters reach well past the third page. With pages of 4096 bytes, the
  // corrupt case below writes bytes 8202 to 11201, inside that page, and leaves the header intact.
  for (int i = 0; i < 200; ++i) {
    LedgerEntry entry;
    entry.handled = {1, i, 10, i, i};
    entry.path = "/store/" + std::string(100, 'p') + std::to_string(i);
    ledger.record(entry, {1, 0, 0, 1, 0});
  }
}

void Overwrite(const std::string& file, off_t at, const std::string& bytes) {
  // Opened for reading too, because opening for output alone would empty the file.
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(at);
  out << bytes;
}

TEST(UsableLedger, AHealthyLedgerIsKeptAndAMissingOneMade) {
  const test::TempHome home;
  const std::string file = home.file("norvane.db");
  UsableLedger made = OpenUsableLedger(file, kTime);
  EXPECT_EQ(made.warning, "");
  made.ledger->setHeartbeatNs(7);
  // Closes the ledger first, so that the 7 read below comes from the file.
  made.ledger.reset();
  UsableLedger again = OpenUsableLedger(file, kTime);
  EXPECT_EQ(again.warning, "");
  EXPECT_EQ(again.ledger->heartbeatNs(), 7);
}

TEST(UsableLedger, AnUnusableLedgerIsSetAsideWholeAndANewOneMade) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> spoil;
  } cases[] = {
      {"a text file", [](const std::string& f) { test::WriteBytes(f, "not a database at all, just words\n"); }},
      {"truncated", [](const std::string& f) { MakeLedger(f); std::filesystem::resize_file(f, 1000); }},
      {"a newer schema",
       [](const std::string& f) {
         MakeLedger(f);
         sqlite3* db = nullptr;
         sqlite3_open(f.c_str(), &db);
         sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
      {"corrupt pages", [](const std::string& f) { MakeLedger(f); Overwrite(f, 4096 * 2 + 10, std::string(3000, '\x5a')); }},
      {"a directory", [](const std::string& f) { std::filesystem::create_directory(f); }},
      {"a FIFO", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempHome home;
    const std::string file = home.file("norvane.db");
    c.spoil(file);
    // SQLite keeps a -shm file beside a database in WAL mode. One left from the old ledger does
    // not belong to the new one.
    test::WriteBytes(file + "-shm", "shared memory of the old one");
    const std::string aside = file + ".unusable-" + kTime;
    const UsableLedger opened = OpenUsableLedger(file, kTime);
    ASSERT_TRUE(opened.ledger);
    // The warning must name both places, so that the user can find the old file.
    EXPECT_NE(opened.warning.find("\"" + file + "\""), std::string::npos) << opened.warning;
    EXPECT_NE(opened.warning.find("\"" + aside + "\""), std::string::npos) << opened.warning;
    EXPECT_TRUE(test::FileExists(aside));
    // SQLite may have rewritten it while it tried the old file; it must not stay with the new one.
    EXPECT_NE(test::ReadFile(file + "-shm"), "shared memory of the old one");
    // MakeLedger set the heartbeat to 42, so a value here would come from the old ledger.
    EXPECT_FALSE(opened.ledger->heartbeatNs()) << "a new, empty ledger";
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    // In the cases of the directory and the FIFO, a regular file must have taken their place.
    EXPECT_TRUE(S_ISREG(st.st_mode));
  }
}

TEST(UsableLedger, WhereNoLedgerCanBeMadeOneInMemoryStandsIn) {
  const test::TempHome home;
  // The directory is missing, so there is nothing to set aside and no file can be created.
  const UsableLedger opened = OpenUsableLedger(home.file("missing/norvane.db"), kTime);
  ASSERT_TRUE(opened.ledger);
  EXPECT_NE(opened.warning.find("remembered only until Norvane ends."), std::string::npos) << opened.warning;
  opened.ledger->setHeartbeatNs(5);
  EXPECT_EQ(opened.ledger->heartbeatNs(), 5);
}

}  // namespace
}  // namespace norvane
