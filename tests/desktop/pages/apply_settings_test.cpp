/*
 * Runs ApplySettings between a real settings form and a real engine, with files in a temporary
 * home, and checks what reaches the record in force, the INI file, the preferences file and the
 * watcher. A test edits controls found by object name and clicks an Apply button; the form's
 * signal runs ApplySettings, which succeeds, reports refused values as a message, or throws an
 * error that the fixture collects. The tests together fix the order of an Apply: a refusal comes
 * before anything is touched, then the INI is saved, then the preferences file, and the watcher
 * runs again only when all of it worked.
 */
#include "desktop/pages/apply_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <filesystem>
#include <fstream>

#include "desktop/pages/path_edit.h"
#include "desktop/pages/spin_edit.h"
#include "pages_support.h"
#include "settings/setting_value.h"
#include "settings/settings_store.h"
#include "testsupport/testsupport.h"
#include "testsupport/tmpfs_mount.h"
#include "testsupport/wait_for.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

using test::FileExists;
using test::Find;
using test::FindLineEdit;
using test::ReadFile;

// Marks every message as spam-free and hands it back unchanged.
constexpr const char* kFakeClassifier = "cat";

// The return type needs the word struct, because the function ::stat hides the type of the same
// name. A failed call is recorded as a test failure but does not stop the test; the caller then
// gets a zeroed result.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// The window's part in small: an engine on a temporary home, the pages filled from
// the record, and Apply wired to both buttons with the general error report.
class ApplySettingsTest : public ::testing::Test {
 protected:
  // The engine and the form already exist when this body runs, so the tests rely on the engine
  // seeing settings and paths as they are filled here and changed later. The watcher is not
  // started: where a test has not called StartMonitor itself, an active monitor after Apply was
  // started by that Apply.
  ApplySettingsTest() {
    for (const char* dir : {"inbox", "inbox2", "private", "spam"}) std::filesystem::create_directories(home.file(dir));
    settings.DirToMonitor = home.file("inbox");
    settings.MessageExtention = ".msg";
    settings.MaxMessageSize = 100;
    settings.SpamAction = kMarkAction;
    settings.SpamDelPoints = 10;
    settings.MoveDir = home.file("spam");
    settings.LogFile = home.file("norvane.log");
    settings.MaxRecentLogItems = 100;
    settings.ExePath = test::WriteScript(home.path(), "classifier", kFakeClassifier);
    settings.ConfigDir = home.path();
    settings.UserPrefs = prefs;
    settings.Options = "-L";
    settings.ParallelScans = 1;
    // The directories in paths end in a slash because file names are appended to them directly, as
    // for SaTempFile below.
    paths.AppDir = home.path() + "/";
    paths.TempDir = home.path() + "/";
    paths.PrivateTempDir = home.file("private") + "/";
    paths.SaTempFile = paths.PrivateTempDir + "sa.tmp";
    paths.DebugLogFile = home.file("debug.log");
    engine.setTimerInterval(std::chrono::milliseconds(20));
    form.SettingsToForm(settings);
    QObject::connect(&form, &SettingsForm::ApplyRequested, [this] {
      try {
        // Stands in for the window, which adds its position to the record being applied. The first
        // test looks for these two numbers in the settings in force.
        ApplySettings(engine, form, settings, paths, messages, [](TIniRec& rec) {
          rec.FormTop = 40;
          rec.FormLeft = 60;
        });
      } catch (const NorvaneError& error) {
        // Caught here because Qt does not support exceptions that leave a slot. Tests compare the
        // whole list, so a second error would show as well.
        raised.push_back(error.what());
      }
    });
  }

  // The connection is direct, so ApplySettings has finished, or its error is in raised, when this
  // returns.
  void Apply(const char* button = "dxButton1") { Find<QPushButton>(form, button)->click(); }
  // Worked out on each call, so it follows a test that points paths.AppDir elsewhere.
  std::string ini() const { return IniPath(paths); }
  QPlainTextEdit* memo() { return Find<QPlainTextEdit>(form, "JvMemo1"); }

  // Declaration order matters from here on: prefs is written into home, and the engine and the
  // form take members declared above them. Destruction runs the other way, so the engine is gone
  // before the directory it watches.
  test::TempHome home;
  std::string prefs = home.write("user_prefs.txt", "required_score 5\n");
  TIniRec settings;
  RuntimePaths paths;
  test::FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(9, 30, 0))};
  test::RecordingMessages messages;
  test::RecordingPageDialogs dialogs;
  Engine engine{settings, paths, clock, messages};
  SettingsForm form{messages, dialogs};
  std::vector<std::string> raised;
};

TEST_F(ApplySettingsTest, ValidSettingsAreSavedAndTheWatcherStartsOnTheNewDirectory) {
  FindLineEdit(form, "JvDirectoryEdit1")->setText(QString::fromStdString(home.file("inbox2")));
  Find<TSpinEdit>(form, "JvSpinEdit3")->setValue(250);  // from the "Recent activity log" page
  FindLineEdit(form, "JvEdit2")->setText(QStringLiteral("-L --nocreate-prefs"));
  // One button takes the edits of all pages, so the directory, the log limit and the options must
  // all arrive together.
  Apply("dxButton2");

  EXPECT_TRUE(raised.empty());
  EXPECT_TRUE(messages.messages.empty());
  // A fresh record read back from disk, so the checks below cannot pass on values that are only in
  // memory.
  TIniRec saved;
  LoadSettings(saved, paths);
  EXPECT_EQ(saved.DirToMonitor, home.file("inbox2"));
  EXPECT_EQ(saved.MaxRecentLogItems, 250);
  EXPECT_EQ(saved.Options, "-L --nocreate-prefs");
  EXPECT_EQ(settings.FormTop, 40);
  EXPECT_EQ(settings.FormLeft, 60);
  EXPECT_TRUE(engine.monitorActive());
  EXPECT_EQ(engine.faces().statusLine, "Settings have been saved and applied.");

  // The spy is in place before the message is written, so the signal cannot be missed. The settled
  // status line alone would not prove that the new directory is the one being watched.
  QSignalSpy processed(&engine, &Engine::messageProcessed);
  const std::string message = home.write("inbox2/new.msg", test::HamMessage());
  ASSERT_TRUE(test::WaitFor([&] { return !processed.isEmpty(); }));
  EXPECT_EQ(processed.first().at(0).value<std::string>(), message);
}

// Each case spoils one field of an otherwise valid form, so the item named in the message can come
// only from that field.
TEST_F(ApplySettingsTest, InvalidSettingsAreListedNotSavedAndChangeNothing) {
  const struct {
    const char* what;
    std::function<void(SettingsForm&)> edit;
    const char* item;
  } cases[] = {
      {"extension without a dot", [](SettingsForm& f) { FindLineEdit(f, "JvEdit1")->setText(QStringLiteral("msg")); },
       "- Message extension"},
      {"move without a directory",
       [](SettingsForm& f) {
         Find<QRadioButton>(f, "JvRadioButton4")->setChecked(true);
         FindLineEdit(f, "JvDirectoryEdit2")->clear();
       },
       "- Message move directory"},
      {"a user's directory without %u",
       [](SettingsForm& f) { FindLineEdit(f, "UserFromPathEdit")->setText(QStringLiteral("/var/vmail/%d")); },
       "- User from path"},
      {"a relative user's directory",
       [](SettingsForm& f) { FindLineEdit(f, "UserFromPathEdit")->setText(QStringLiteral("vmail/%u")); },
       "- User from path"},
      {"a metrics address without a port",
       [](SettingsForm& f) { FindLineEdit(f, "MetricsListenEdit")->setText(QStringLiteral("localhost")); },
       "- Metrics address"},
      {"a metrics port out of range",
       [](SettingsForm& f) { FindLineEdit(f, "MetricsListenEdit")->setText(QStringLiteral("0.0.0.0:70000")); },
       "- Metrics address"},
      {"a line break no line of the file holds",
       [](SettingsForm& f) { FindLineEdit(f, "JunkFoldersEdit")->setText(QStringLiteral(".Junk\n.Spam")); },
       "- Junk folders"},
  };
  // Each case starts again from this copy; a case that wrongly changed the record would otherwise
  // also upset the ones after it.
  const TIniRec valid = settings;
  for (const auto& c : cases) {
    settings = valid;
    form.SettingsToForm(settings);
    // Started before the edit, so that the check after Apply shows a refusal leaves a running
    // watcher running.
    engine.StartMonitor();
    ASSERT_TRUE(engine.monitorActive()) << c.what;
    messages.messages.clear();
    c.edit(form);
    Apply();
    ASSERT_EQ(messages.messages.size(), 1u) << c.what;
    // The line break is part of the search, so the item has to end its line in the message.
    EXPECT_NE(messages.messages[0].find(std::string(c.item) + "\r\n"), std::string::npos) << messages.messages[0];
    // No Apply in this test may succeed, so the INI file must not exist after any of the cases.
    EXPECT_FALSE(FileExists(ini())) << c.what;
    EXPECT_TRUE(engine.monitorActive()) << c.what;
    EXPECT_TRUE(raised.empty()) << c.what;
    // The record keeps the settings in force, for the scans in hand and after.
    EXPECT_EQ(test::PageSettingsText(settings), test::PageSettingsText(valid)) << c.what;
  }
}

// The "Store and users" page: each control, edited and applied with the page's own button,
// reaches the settings in force and the INI file.
TEST_F(ApplySettingsTest, EachStoreAndUsersControlIsInForceAndSavedAfterApply) {
  const struct {
    const char* key;
    std::function<void(SettingsForm&)> edit;
    const char* value;  // as the INI file holds it
  } cases[] = {
      {"UserFromPath", [](SettingsForm& f) { FindLineEdit(f, "UserFromPathEdit")->setText("/var/vmail/%d/%u"); },
       "/var/vmail/%d/%u"},
      {"LearnFromMoves", [](SettingsForm& f) { Find<QCheckBox>(f, "LearnFromMovesBox")->setChecked(true); }, "1"},
      {"JunkFolders", [](SettingsForm& f) { FindLineEdit(f, "JunkFoldersEdit")->setText(".Junk,.Pourriel"); },
       ".Junk,.Pourriel"},
      {"TrashFolders", [](SettingsForm& f) { FindLineEdit(f, "TrashFoldersEdit")->setText(".Bin"); }, ".Bin"},
      {"KeepOriginals", [](SettingsForm& f) { Find<TSpinEdit>(f, "KeepOriginalsEdit")->setValue(0); }, "0"},
      {"KeepOriginalsMB", [](SettingsForm& f) { Find<TSpinEdit>(f, "KeepOriginalsMBEdit")->setValue(64); }, "64"},
      {"HistoryDays", [](SettingsForm& f) { Find<TSpinEdit>(f, "HistoryDaysEdit")->setValue(7); }, "7"},
      {"CatchUp", [](SettingsForm& f) { Find<QCheckBox>(f, "CatchUpBox")->setChecked(false); }, "0"},
      {"MetricsListen", [](SettingsForm& f) { FindLineEdit(f, "MetricsListenEdit")->setText("[::1]:9863"); },
       "[::1]:9863"},
  };
  // Learning works on Maildirs only: the layout lets its controls be edited.
  settings.StoreLayout = kMaildirLayout;
  // Set away from what the cases apply, since CatchUp goes to 0 and KeepOriginals from 14 to 0. A
  // case whose value was already in force would prove nothing, which the ASSERT_NE in the loop
  // guards.
  settings.CatchUp = true;
  settings.KeepOriginals = 14;
  const auto rowOf = [](const std::string& key) {
    for (const SettingRow& row : SettingsTable())
      if (row.key == key) return row;
    // A key missing from the table ends the test with an exception instead of comparing some other
    // row.
    throw std::logic_error("no row " + key);
  };
  // The record is not reset between cases, so each Apply runs with the values of the earlier cases
  // still in force.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const SettingRow row = rowOf(c.key);
    form.SettingsToForm(settings);
    ASSERT_NE(ValueText(row, settings), c.value) << "the case must change the value";
    c.edit(form);
    Apply("StoreUsersApply");
    // The streamed text is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(messages.messages.empty()) << messages.messages.front();
    EXPECT_TRUE(raised.empty());
    EXPECT_EQ(ValueText(row, settings), c.value) << "in force";
    TIniRec saved;
    LoadSettings(saved, paths);
    EXPECT_EQ(ValueText(row, saved), c.value) << "saved";
    EXPECT_TRUE(engine.monitorActive());
  }
}

TEST_F(ApplySettingsTest, TheLockedMemoLeavesThePreferencesFileAlone) {
  // Writing the memo back would turn the line end into CR LF, and replacing the file would give it
  // a new inode, so the two checks below catch either.
  const ino_t before = StatOf(prefs).st_ino;
  Apply();
  EXPECT_TRUE(engine.monitorActive());
  EXPECT_EQ(ReadFile(prefs), "required_score 5\n");
  EXPECT_EQ(StatOf(prefs).st_ino, before);
}

// An unedited memo goes back with its own bytes, so \xe9 stays one byte, while edited text is
// written as UTF-8, where the same letter becomes \xc3\xa9. Line breaks become CR LF in both, and
// no break is added after the last line. QString() is a value and so means edited to nothing,
// unlike nullopt.
TEST_F(ApplySettingsTest, TheUnlockedMemoIsWrittenBackAsItHoldsIt) {
  const struct {
    const char* what;
    std::string file;
    std::optional<QString> typed;  // none: shown, not edited
    std::string written;
  } cases[] = {
      {"unedited, CR LF and not UTF-8", "# r\xe9gle\r\nscore A 1\r\n", std::nullopt, "# r\xe9gle\r\nscore A 1\r\n"},
      {"unedited, LF lines", "score A 1\nscore B 2", std::nullopt, "score A 1\r\nscore B 2"},
      {"edited", "score A 1\n", QStringLiteral("score A 1\nscore \u00e9 2"), "score A 1\r\nscore \xc3\xa9 2"},
      {"edited to nothing", "score A 1\n", QString(), ""},
  };
  // Once is enough, as showing the settings again does not lock the memo.
  Find<QPushButton>(form, "dxButton7")->click();
  for (const auto& c : cases) {
    home.write("user_prefs.txt", c.file);
    ::chmod(prefs.c_str(), 0640);
    form.SettingsToForm(settings);
    if (c.typed) memo()->setPlainText(*c.typed);
    // Taken after the file was set up for this case and just before Apply, so a changed inode can
    // come only from the Apply.
    const ino_t before = StatOf(prefs).st_ino;
    Apply();
    EXPECT_TRUE(raised.empty()) << c.what;
    EXPECT_EQ(ReadFile(prefs), c.written) << c.what;
    EXPECT_NE(StatOf(prefs).st_ino, before) << c.what << ": replaced at once, not rewritten in place";
    // The mask drops the file type bits and leaves the permissions, which the new file must take
    // over from the old one.
    EXPECT_EQ(StatOf(prefs).st_mode & 07777, 0640u) << c.what;
  }
}

TEST_F(ApplySettingsTest, AnIniFileThatCannotBeWrittenIsRaisedAndTheWatcherStaysStopped) {
  struct Case {
    const char* what;
    std::string appDir;
  };
  // Neither case relies on permission bits, which would not stop a test run as root. A directory
  // cannot be opened for writing, and a read-only file system refuses root too.
  std::vector<Case> cases = {{"the INI path is a directory", home.file("ini_is_dir") + "/"}};
  std::filesystem::create_directories(home.file("ini_is_dir/norvane.ini"));
  test::TmpfsMount readOnly;
  const bool mounted = readOnly.mounted() && readOnly.RemountReadOnly();
  if (mounted) cases.push_back({"on a read-only file system", readOnly.path() + "/"});
  for (const auto& c : cases) {
    paths.AppDir = c.appDir;
    // Running before each Apply, so an inactive monitor afterwards means that Apply stopped it and
    // did not start it again.
    engine.StartMonitor();
    raised.clear();
    Apply();
    EXPECT_EQ(raised, std::vector<std::string>{"Unable to write to " + ini()}) << c.what;
    EXPECT_FALSE(engine.monitorActive()) << c.what;
    EXPECT_NE(engine.faces().statusLine, "Settings have been saved and applied.") << c.what;
  }
  // Skipped only at the end, so the directory case has always run. A failure recorded there still
  // counts, as a skip does not hide it.
  if (!mounted) GTEST_SKIP() << "the read-only case needs a tmpfs, and mounting one is refused here";
}

TEST_F(ApplySettingsTest, APreferencesFileThatCannotBeReplacedIsRaisedAfterTheIniIsSaved) {
  test::TmpfsMount readOnly;
  if (!readOnly.mounted()) GTEST_SKIP() << "mounting a tmpfs is refused here";
  const std::string locked = readOnly.path() + "/user_prefs.txt";
  // The temporary stream closes at the end of this statement. A file still open for writing would
  // make the read-only remount below fail.
  std::ofstream(locked) << "score A 1\n";
  if (!readOnly.RemountReadOnly()) GTEST_SKIP() << "remounting a tmpfs read-only is refused here";
  settings.UserPrefs = locked;
  form.SettingsToForm(settings);
  // Without the unlock the memo is not written back, and the Apply would not touch the read-only
  // file at all.
  Find<QPushButton>(form, "dxButton7")->click();
  memo()->setPlainText(QStringLiteral("score A 2"));
  Apply();
  EXPECT_EQ(raised, std::vector<std::string>{"Cannot create file " + locked});
  // The INI is saved before the preferences file is tried, so the new settings are on disk
  // although the Apply ended in an error.
  EXPECT_TRUE(FileExists(ini()));
  EXPECT_EQ(ReadFile(locked), "score A 1\n");
  EXPECT_FALSE(engine.monitorActive());
}

}  // namespace
}  // namespace norvane
