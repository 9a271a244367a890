/*
 * Checks the list of handled messages that the user sees and the log file written beside it. A
 * recorded message becomes the top row of a Qt table model and, if logging is on, one
 * tab-separated line in the file, while a message that was not analysed gets the line alone. The
 * tests change the settings after the log is built, so the limit, the switch, the file name and
 * the user pattern must be looked up when they are needed. A fixed clock makes the date in rows
 * and lines predictable. The last test covers the rounding of the spam percentage, which is
 * separate from the log.
 */
#include "processing/records/activity_log.h"

#include <gtest/gtest.h>

#include "processing/records/run_counters.h"
#include "testsupport/testsupport.h"
#include "tools/text_utils.h"

namespace norvane {
namespace {

using test::FileExists;
using test::ReadFile;

// The log is declared last because members are built in order and it is given the settings and the
// clock. The constructor body fills the settings in after that, which works only as long as the
// log refers to this object and keeps no copy.
struct LogRig {
  test::TempHome home;
  TIniRec settings;
  test::FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(9, 30, 5))};
  ActivityLog log{settings, clock};
  LogRig() {
    settings.MaxRecentLogItems = 100;
    settings.DoLogging = true;
    settings.LogFile = home.file("norvane.log");
  }
  std::string cell(int row, int column) const { return log.index(row, column).data().toString().toStdString(); }
  // Puts the number into the path, so a test can tell from column 1 which entries survived.
  void recordNumbered(int n) { log.record({"/m/" + std::to_string(n) + ".msg", "", "Non spam message.", "", "", ""}); }
};

TEST(ActivityLog, NewestEntryOnTopInEightColumns) {
  LogRig rig;
  QStringList headers;
  for (int c = 0; c < rig.log.columnCount(); ++c) headers << rig.log.headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(headers, QStringList({"Date", "Message", "Points", "Action", "From", "To", "Subject", "User"}));

  rig.log.record({"/m/old.msg", "1.0", "Non spam message.", "", "", ""});
  // The subject literal is cut in two before the e because a hex escape takes every hex digit that
  // follows: \x9fe would be read as one oversized character. The non-ASCII bytes check that UTF-8
  // text comes back from the model unchanged.
  rig.log.record({"/m/caf\xc3\xa9.msg", "12.3", "Spam message marked.", "a@x", "b@y",
                  "Gr\xc3\xbc\xc3\x9f"
                  "e",
                  "ann@example.org"});
  ASSERT_EQ(rig.log.rowCount(), 2);
  const std::vector<std::string> top = {DateTimeText(rig.clock.now()),
                                        "/m/caf\xc3\xa9.msg",
                                        "12.3",
                                        "Spam message marked.",
                                        "a@x",
                                        "b@y",
                                        "Gr\xc3\xbc\xc3\x9f"
                                        "e",
                                        "ann@example.org"};
  for (int c = 0; c < ActivityLog::kColumns; ++c) EXPECT_EQ(rig.cell(0, c), top[static_cast<size_t>(c)]) << c;
  EXPECT_EQ(rig.cell(1, 1), "/m/old.msg");
}

TEST(ActivityLog, KeepsTheNewestMaxRecentLogItemsFromTheNextEntryOn) {
  LogRig rig;
  rig.settings.MaxRecentLogItems = 1;
  // With a limit of 1 each new entry must push out the one before it, and the newest must be the
  // one that stays.
  for (int n = 1; n <= 3; ++n) {
    rig.recordNumbered(n);
    ASSERT_EQ(rig.log.rowCount(), 1);
    EXPECT_EQ(rig.cell(0, 1), "/m/" + std::to_string(n) + ".msg");
  }

  rig.settings.MaxRecentLogItems = 100;
  // Entry 3 is still listed, so these 100 entries make 101 and the oldest has to go, leaving 4 to
  // 103.
  for (int n = 4; n <= 103; ++n) rig.recordNumbered(n);
  ASSERT_EQ(rig.log.rowCount(), 100);
  rig.settings.MaxRecentLogItems = 10;
  EXPECT_EQ(rig.log.rowCount(), 100) << "lowering the setting trims nothing by itself";
  // The next entry applies the lowered limit in one go: of 101 entries the newest ten remain, 104
  // in row 0 down to 95 in row 9.
  rig.recordNumbered(104);
  ASSERT_EQ(rig.log.rowCount(), 10);
  EXPECT_EQ(rig.cell(0, 1), "/m/104.msg");
  EXPECT_EQ(rig.cell(9, 1), "/m/95.msg");
}

TEST(ActivityLog, ClearRemovesEntriesOnly) {
  LogRig rig;
  int changes = 0;
  // Both signals are counted because a model may announce an emptied list either way, and neither
  // may be sent when there was nothing to remove.
  QObject::connect(&rig.log, &QAbstractItemModel::rowsRemoved, [&] { ++changes; });
  QObject::connect(&rig.log, &QAbstractItemModel::modelReset, [&] { ++changes; });
  rig.log.clear();
  EXPECT_EQ(changes, 0) << "clearing an empty list changes nothing";

  rig.recordNumbered(1);
  rig.recordNumbered(2);
  const std::string logged = ReadFile(rig.settings.LogFile);
  rig.log.clear();
  EXPECT_EQ(rig.log.rowCount(), 0);
  EXPECT_EQ(ReadFile(rig.settings.LogFile), logged);
  rig.recordNumbered(3);
  ASSERT_EQ(rig.log.rowCount(), 1);
  EXPECT_EQ(rig.cell(0, 1), "/m/3.msg");
}

TEST(ActivityLog, OneLogLineOfSevenFieldsPerEntry) {
  LogRig rig;
  const std::string date = DateTimeText(rig.clock.now());
  // Empty fields keep their tabs, so a reader can count on the position of each field. In the last
  // case every tab, CR and LF inside a field becomes one space, so "a\r\nb" turns into a, two
  // spaces, b, and the line cannot break or gain fields.
  const struct {
    AnalysedMessage message;
    std::string line;
  } cases[] = {
      {{"/m/a.msg", "12.3", "Spam message marked.", "a@x", "b@y", "Hello"},
       date + "\t/m/a.msg\t12.3\tSpam message marked.\ta@x\tb@y\tHello\r\n"},
      {{"/m/b.msg", "", "Non spam message.", "", "", ""}, date + "\t/m/b.msg\t\tNon spam message.\t\t\t\r\n"},
      {{"/m/tab\there.msg", "1\t2", "r", "a\r\nb", "c\nd", "x\ty\rz"},
       date + "\t/m/tab here.msg\t1 2\tr\ta  b\tc d\tx y z\r\n"},
  };
  std::string expected;
  for (const auto& c : cases) {
    rig.log.record(c.message);
    expected += c.line;
  }
  EXPECT_EQ(ReadFile(rig.settings.LogFile), expected);
}

// With users told apart the line ends in the user, after every field older readers know.
TEST(ActivityLog, TheUserIsTheLastFieldOnlyWhenUsersAreToldApart) {
  for (const char* pattern : {"", "/home/%u/Maildir"}) {
    LogRig rig;
    rig.settings.UserFromPath = pattern;
    AnalysedMessage message{"/home/ann/Maildir/new/a", "1.0", "Non spam message.", "a@x", "b@y", "Hi"};
    // Set for both patterns, so it is the UserFromPath setting, and not the presence of a user,
    // that decides about the extra field.
    message.User = "ann";
    rig.log.record(message);
    rig.log.logUnanalysed("/home/ann/Maildir/new/b", "SpamAssassin failed (exit code 2).", "ann");
    const std::string date = DateTimeText(rig.clock.now());
    const std::string user = *pattern ? "\tann" : "";
    EXPECT_EQ(ReadFile(rig.settings.LogFile),
              date + "\t/home/ann/Maildir/new/a\t1.0\tNon spam message.\ta@x\tb@y\tHi" + user + "\r\n" + date +
                  "\t/home/ann/Maildir/new/b\t\tSpamAssassin failed (exit code 2).\t\t\t" + user + "\r\n")
        << pattern;
  }
}

// A skip or a failure has no verdict for the list, but its line in the log says what happened,
// in the same seven fields; a raised error's line break does not split the line.
TEST(ActivityLog, AMessageNotAnalysedGetsItsLogLineButNoEntry) {
  for (const bool logging : {true, false}) {
    LogRig rig;
    rig.settings.DoLogging = logging;
    rig.log.logUnanalysed("/m/big.msg", "Message skipped due file size");
    rig.log.logUnanalysed("/m/x.msg", "System Error.  Code: 13.\r\n/m/x.msg: Permission denied");
    EXPECT_EQ(rig.log.rowCount(), 0);
    const std::string date = DateTimeText(rig.clock.now());
    EXPECT_EQ(ReadFile(rig.settings.LogFile),
              logging ? date + "\t/m/big.msg\t\tMessage skipped due file size\t\t\t\r\n" + date +
                            "\t/m/x.msg\t\tSystem Error.  Code: 13.  /m/x.msg: Permission denied\t\t\t\r\n"
                      : "");
  }
}

TEST(ActivityLog, NoLogLineWhenLoggingOffOrDirectoryMissing) {
  for (const bool inMissingDir : {false, true}) {
    LogRig rig;
    // One flag gives two cases: logging off with a usable path, and logging on with a directory
    // that does not exist. The entry must reach the list in both, so a log file that cannot be
    // opened does not cost the user the row.
    rig.settings.DoLogging = inMissingDir;
    if (inMissingDir) rig.settings.LogFile = rig.home.file("missing/norvane.log");
    rig.recordNumbered(1);
    EXPECT_EQ(rig.log.rowCount(), 1);
    EXPECT_FALSE(FileExists(rig.settings.LogFile));
  }
}

TEST(SpamMeterPercent, RoundsHalfToEven) {
  // Exact halves go to the even neighbour: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives
  // 38, 1 of 200 is 0.5 and gives 0. With nothing processed the answer is 0, without a division by
  // zero.
  const struct {
    int32_t spam;
    int32_t processed;
    int percent;
  } cases[] = {{1, 8, 12}, {3, 8, 38}, {2, 3, 67}, {0, 7, 0}, {9, 9, 100}, {0, 0, 0}, {1, 200, 0}, {1, 3, 33}};
  for (const auto& c : cases) {
    EXPECT_EQ(SpamMeterPercent(c.spam, c.processed), c.percent) << c.spam << " of " << c.processed;
  }
}

}  // namespace
}  // namespace norvane
