/*
 * Checks SettingsForm by itself, without an engine: how a settings record is shown in the
 * controls, how the controls are read back into a record, and how they act on each other in
 * between. Most tests call SettingsToForm, act on controls found by object name, then call
 * FormToSettings and compare the two records as text. The preferences memo takes a path of its
 * own: it is filled from the file the path field names, on every showing and whenever that path
 * changes. Messages, choosers and opened links go to recording doubles that the tests inspect.
 */
#include "desktop/pages/settings_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <limits>

#include "desktop/pages/path_edit.h"
#include "desktop/pages/spin_edit.h"
#include "pages_support.h"
#include "testsupport/testsupport.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

using test::Find;
using test::FindLineEdit;
using test::PageSettingsText;

// The form starts with its design values, since nothing is shown until a test calls
// SettingsToForm. home and prefs come first because Sample() points at files under them.
class SettingsFormTest : public ::testing::Test {
 protected:
  // Every page setting set, none at its default.
  TIniRec Sample() const {
    TIniRec rec;
    rec.DirToMonitor = home.path() + "/inbox";
    rec.MonitorSubDirs = true;
    rec.StoreLayout = kMaildirLayout;
    rec.MessageExtention = ".eml";
    rec.MaxMessageSize = 250;
    // Moving leaves the threshold controls disabled, so the two values below also show that
    // disabled controls are still read back.
    rec.SpamAction = kMoveAction;
    rec.DoSpamDelPoints = true;
    rec.SpamDelPoints = 15;
    rec.MoveDir = home.path() + "/spam";
    rec.DoLogging = true;
    rec.LogFile = home.path() + "/norvane.log";
    rec.MaxRecentLogItems = 300;
    rec.ExePath = "/usr/bin/spamassassin";
    rec.ConfigDir = "/usr/share/spamassassin";
    // A real, readable file: the form loads it on showing, and raises an error for one it cannot
    // read.
    rec.UserPrefs = prefs;
    rec.Options = "-L";
    rec.SpamdHosts = "ssl:spamd.example:783, /run/spamd.sock";
    rec.SpamdCAFile = home.path() + "/ca.pem";
    rec.SpamdCertFile = home.path() + "/client.pem";
    rec.SpamdKeyFile = home.path() + "/client.key";
    rec.ParallelScans = 4;
    rec.ScanTimeout = 90;
    rec.UserFromPath = "/var/vmail/%d/%u/Maildir";
    rec.LearnFromMoves = true;
    rec.JunkFolders = ".Junk,.Spam.Later";
    rec.TrashFolders = ".Trash";
    rec.KeepOriginals = 30;
    rec.KeepOriginalsMB = 2048;
    rec.HistoryDays = 365;
    rec.CatchUp = true;
    rec.MetricsListen = "127.0.0.1:9863";
    return rec;
  }

  // Reads into a fresh record, so a setting that the form fails to hand back shows up as its
  // default. The form itself is not reset, and whatever a showing leaves untouched still holds the
  // earlier choice.
  TIniRec RoundTrip(const TIniRec& rec) {
    form.SettingsToForm(rec);
    TIniRec out;
    form.FormToSettings(out);
    return out;
  }

  QPlainTextEdit* memo() { return Find<QPlainTextEdit>(form, "JvMemo1"); }

  test::TempHome home;
  std::string prefs = home.write("user_prefs.txt", "required_score 5\n");
  test::RecordingMessages messages;
  test::RecordingPageDialogs dialogs;
  SettingsForm form{messages, dialogs};
};

// Each case changes the sample, sends it through the form and compares all page settings, so a
// control that disturbs another one's setting is caught too. Where the result differs from the
// input, expected turns the changed record into the one that should come back.
TEST_F(SettingsFormTest, EveryControlCarriesItsSettingThereAndBack) {
  constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
  constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();
  const struct {
    const char* what;
    std::function<void(TIniRec&)> change;
    std::function<void(TIniRec&)> expected;  // the change as it comes back; none: unchanged
  } cases[] = {
      {"the sample", [](TIniRec&) {}, nullptr},
      {"every switch the other way",
       [](TIniRec& r) {
         r.MonitorSubDirs = false;
         r.DoSpamDelPoints = false;
         r.DoLogging = false;
         r.LearnFromMoves = false;
         r.CatchUp = false;
       },
       nullptr},
      {"message files", [](TIniRec& r) { r.StoreLayout = kFilesLayout; }, nullptr},
      {"Norvane's own daemon", [](TIniRec& r) { r.SpamdHosts = "private"; }, nullptr},
      {"Norvane's own daemon written with blanks", [](TIniRec& r) { r.SpamdHosts = " private "; },
       [](TIniRec& r) { r.SpamdHosts = "private"; }},
      {"the program for each message", [](TIniRec& r) { r.SpamdHosts = ""; }, nullptr},
      {"mark", [](TIniRec& r) { r.SpamAction = kMarkAction; }, nullptr},
      {"delete", [](TIniRec& r) { r.SpamAction = kDeleteAction; }, nullptr},
      {"ignore", [](TIniRec& r) { r.SpamAction = kIgnoreAction; }, nullptr},
      {"texts keep their blanks",
       [](TIniRec& r) {
         // Blanks at either end are part of these texts and must not be trimmed. The host field
         // differs only when its whole content is the word private with blanks around it, which
         // comes back as the bare word.
         r.DirToMonitor = " /srv/mail ";
         r.MessageExtention = ".msg ";
         r.Options = "  -L --siteconfigpath '/etc/spam assassin' ";
         r.SpamdHosts = " spamd:783 ";
         r.JunkFolders = " .Junk , .Spam ";
         r.MetricsListen = " 9863";
       },
       nullptr},
      {"paths that are not UTF-8 keep their bytes",
       [](TIniRec& r) {
         // These bytes are not valid UTF-8, and a plain conversion to QString and back would
         // replace them. A Linux path can hold them, so the fields have to return exactly the
         // bytes they were given.
         r.MoveDir = "/srv/p\xe9riph\xe9rique";
         r.LogFile = "/var/log/\xff\xfe.log";
         r.ConfigDir = "/etc/\x80";
         r.UserFromPath = "/srv/\xe9/%u";
         r.TrashFolders = ".Corbeille \xe9";
       },
       nullptr},
      {"empty texts",
       [](TIniRec& r) {
         // An empty host list still means the program for each message, and an empty preferences
         // path loads no file and raises no error.
         r.DirToMonitor = r.MessageExtention = r.MoveDir = r.LogFile = "";
         r.ExePath = r.ConfigDir = r.UserPrefs = r.Options = r.SpamdHosts = "";
         r.UserFromPath = r.JunkFolders = r.TrashFolders = r.MetricsListen = "";
       },
       nullptr},
      {"the file size takes the largest number", [=](TIniRec& r) { r.MaxMessageSize = kHighest; }, nullptr},
      {"limited fields at their limits",
       [](TIniRec& r) {
         // A mix of lower and upper ends, each of which must pass unchanged. Zero is within the
         // range for the timeout and the keeping times, but not for the message size, the log
         // limit or the parallel scans, which start at 1.
         r.MaxMessageSize = 1;
         r.SpamDelPoints = 500;
         r.MaxRecentLogItems = 1;
         r.ParallelScans = 16;
         r.ScanTimeout = 0;
         r.KeepOriginals = 0;
         r.KeepOriginalsMB = 1048576;
         r.HistoryDays = 36500;
       },
       nullptr},
      {"values above the limits come to the upper ones",
       [](TIniRec& r) {
         // Some values are one step over and some far over, and both end at the limit: 17 parallel
         // scans and a log limit of 2000 come back as 16 and 1000. The message size is left out
         // because its upper limit is the largest int32_t.
         r.SpamDelPoints = 501;
         r.MaxRecentLogItems = 2000;
         r.ParallelScans = 17;
         r.ScanTimeout = kHighest;
         r.KeepOriginals = 36501;
         r.KeepOriginalsMB = kHighest;
         r.HistoryDays = 100000;
       },
       [](TIniRec& r) {
         r.SpamDelPoints = 500;
         r.MaxRecentLogItems = 1000;
         r.ParallelScans = 16;
         r.ScanTimeout = 86400;
         r.KeepOriginals = 36500;
         r.KeepOriginalsMB = 1048576;
         r.HistoryDays = 36500;
       }},
      {"values below the limits come to the lower ones",
       [=](TIniRec& r) {
         // The same input gives different results where the lower limits differ: -5 becomes 1 for
         // the message size but 0 for the scan timeout.
         r.MaxMessageSize = -5;
         r.SpamDelPoints = -1;
         r.MaxRecentLogItems = 0;
         r.ParallelScans = kLowest;
         r.ScanTimeout = -5;
         r.KeepOriginals = -1;
         r.KeepOriginalsMB = kLowest;
         r.HistoryDays = -30;
       },
       [](TIniRec& r) {
         r.MaxMessageSize = 1;
         r.SpamDelPoints = 0;
         r.MaxRecentLogItems = 1;
         r.ParallelScans = 1;
         r.ScanTimeout = 0;
         r.KeepOriginals = 0;
         r.KeepOriginalsMB = 0;
         r.HistoryDays = 0;
       }},
  };
  for (const auto& c : cases) {
    TIniRec rec = Sample();
    c.change(rec);
    // Starts as the changed record, not as the sample, so expected has to name only the fields
    // that the form adjusts.
    TIniRec expected = rec;
    if (c.expected) c.expected(expected);
    EXPECT_EQ(PageSettingsText(RoundTrip(rec)), PageSettingsText(expected)) << c.what;
  }
}

TEST_F(SettingsFormTest, TakingThePagesLeavesTheWindowPositionAndDebugAlone) {
  form.SettingsToForm(Sample());
  TIniRec out;
  // Values a default record would not hold, so that both clearing these fields and overwriting
  // them would show. Callers can therefore pass a record already in use and lose nothing that the
  // pages do not cover.
  out.Debug = true;
  out.FormTop = 11;
  out.FormLeft = 22;
  form.FormToSettings(out);
  EXPECT_TRUE(out.Debug);
  EXPECT_EQ(out.FormTop, 11);
  EXPECT_EQ(out.FormLeft, 22);
}

TEST_F(SettingsFormTest, AnUnknownActionTouchesNoRadioButton) {
  TIniRec rec = Sample();
  rec.SpamAction = kIgnoreAction;
  // Puts the form on a known choice first. The unknown action then selects nothing, and reading
  // the form gives this earlier choice instead of the unknown value.
  form.SettingsToForm(rec);
  rec.SpamAction = kUnknownAction;
  EXPECT_EQ(RoundTrip(rec).SpamAction, kIgnoreAction);
}

TEST_F(SettingsFormTest, AnUnknownLayoutTouchesNoChoiceAndMaildirsTakeNoExtension) {
  TIniRec rec = Sample();
  rec.StoreLayout = kFilesLayout;
  form.SettingsToForm(rec);
  EXPECT_TRUE(FindLineEdit(form, "JvEdit1")->isEnabled());
  rec.StoreLayout = kUnknownLayout;
  // The earlier choice stays, as with an unknown action, so an unknown layout never gets back into
  // a record through the form.
  EXPECT_EQ(RoundTrip(rec).StoreLayout, kFilesLayout);
  // A click, not a showing, so this covers the control's own signal. Reading the form afterwards
  // must agree with what the click selected.
  Find<QRadioButton>(form, "StoreLayoutMaildir")->click();
  EXPECT_FALSE(FindLineEdit(form, "JvEdit1")->isEnabled());
  EXPECT_TRUE(Find<QRadioButton>(form, "JvRadioButton4")->isChecked()) << "the actions are a choice of their own";
  TIniRec out;
  form.FormToSettings(out);
  EXPECT_EQ(out.StoreLayout, kMaildirLayout);
}

// Learning reads moves between a Maildir's folders: with message files its controls rest,
// keeping what they hold.
TEST_F(SettingsFormTest, TheLearningControlsAreEnabledOnlyForMaildirs) {
  // Gives the enabled states in a fixed order: the check box, the junk folders, the trash folders.
  // Comparing whole vectors catches a single control that does not follow the others.
  const auto learningEnabled = [&] {
    std::vector<bool> enabled;
    enabled.push_back(Find<QCheckBox>(form, "LearnFromMovesBox")->isEnabled());
    for (const char* name : {"JunkFoldersEdit", "TrashFoldersEdit"})
      enabled.push_back(FindLineEdit(form, name)->isEnabled());
    return enabled;
  };
  const std::vector<bool> on(3, true);
  const std::vector<bool> off(3, false);
  EXPECT_EQ(learningEnabled(), off) << "the design's layout is message files";
  TIniRec rec = Sample();
  form.SettingsToForm(rec);
  EXPECT_EQ(learningEnabled(), on);
  // The layout is switched here by clicking and further down by showing a record, as both ways
  // must update the controls.
  Find<QRadioButton>(form, "StoreLayoutFiles")->click();
  EXPECT_EQ(learningEnabled(), off);
  TIniRec out;
  form.FormToSettings(out);
  // Disabled controls are still read, so switching to message files and applying does not lose the
  // learning settings.
  EXPECT_TRUE(out.LearnFromMoves);
  EXPECT_EQ(out.JunkFolders, rec.JunkFolders);
  Find<QRadioButton>(form, "StoreLayoutMaildir")->click();
  EXPECT_EQ(learningEnabled(), on);
  rec.StoreLayout = kFilesLayout;
  form.SettingsToForm(rec);
  EXPECT_EQ(learningEnabled(), off);
  // The other controls of the page do not depend on the layout.
  for (const char* name : {"UserFromPathEdit", "MetricsListenEdit"})
    EXPECT_TRUE(FindLineEdit(form, name)->isEnabled()) << name;
  for (const char* name : {"KeepOriginalsEdit", "KeepOriginalsMBEdit", "HistoryDaysEdit"})
    EXPECT_TRUE(Find<TSpinEdit>(form, name)->isEnabled()) << name;
  EXPECT_TRUE(Find<QCheckBox>(form, "CatchUpBox")->isEnabled());
}

// Tab walks the page from the top down, past the learning controls when they rest.
TEST_F(SettingsFormTest, TabWalksTheStoreAndUsersPageInTheOrderItShows) {
  // Keyboard focus needs a shown window, which has to stay alive for the whole test.
  const auto window = test::ShowPages(form);
  const auto walk = [&] {
    std::vector<std::string> names;
    FindLineEdit(form, "UserFromPathEdit")->setFocus();
    // The full page has ten stops, so the limit lets a complete walk end at the Apply button and
    // also ends one that goes round without reaching it.
    for (int i = 0; i < 10; ++i) {
      // Focus can sit on an unnamed widget inside a compound control. The climb finds the nearest
      // named parent, and the walk stops if there is none or if nothing has focus.
      QWidget* at = QApplication::focusWidget();
      while (at && at->objectName().isEmpty()) at = at->parentWidget();
      if (!at) break;
      names.push_back(at->objectName().toStdString());
      if (names.back() == "StoreUsersApply") break;
      // The key goes to the widget that really has focus, not to the named parent found above.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return names;
  };
  using Names = std::vector<std::string>;
  TIniRec rec = Sample();
  form.SettingsToForm(rec);
  EXPECT_EQ(walk(),
            Names({"UserFromPathEdit", "LearnFromMovesBox", "JunkFoldersEdit", "TrashFoldersEdit", "KeepOriginalsEdit",
                   "KeepOriginalsMBEdit", "HistoryDaysEdit", "CatchUpBox", "MetricsListenEdit", "StoreUsersApply"}));
  // Message files disable the three learning controls and Tab skips disabled widgets, so seven of
  // the ten stops remain.
  rec.StoreLayout = kFilesLayout;
  form.SettingsToForm(rec);
  EXPECT_EQ(walk(), Names({"UserFromPathEdit", "KeepOriginalsEdit", "KeepOriginalsMBEdit", "HistoryDaysEdit",
                           "CatchUpBox", "MetricsListenEdit", "StoreUsersApply"}));
}

TEST_F(SettingsFormTest, TheHostsAreEditedOnlyWhenSpamdHostsRunSpamAssassin) {
  TIniRec rec = Sample();
  form.SettingsToForm(rec);
  EXPECT_TRUE(FindLineEdit(form, "SpamdHostsEdit")->isEnabled());
  // The field is disabled but keeps its text, which is how the hosts come back when their choice
  // is clicked again below.
  Find<QRadioButton>(form, "RunOwnDaemon")->click();
  EXPECT_FALSE(FindLineEdit(form, "SpamdHostsEdit")->isEnabled());
  EXPECT_TRUE(Find<QRadioButton>(form, "StoreLayoutMaildir")->isChecked()) << "the runs are a choice of their own";
  TIniRec out;
  form.FormToSettings(out);
  EXPECT_EQ(out.SpamdHosts, "private");
  Find<QRadioButton>(form, "RunSpamdHosts")->click();
  form.FormToSettings(out);
  EXPECT_EQ(out.SpamdHosts, rec.SpamdHosts) << "the hosts typed before come back";
  // In the record, private selects the own daemon and is not a host. Showing it therefore empties
  // the field, where clicking the choice left the text alone.
  rec.SpamdHosts = "private";
  form.SettingsToForm(rec);
  EXPECT_EQ(FindLineEdit(form, "SpamdHostsEdit")->text(), "");
}

TEST_F(SettingsFormTest, TheThresholdIsEnabledOnlyWhileMarking) {
  auto* threshold = Find<QCheckBox>(form, "JvCheckBox2");
  auto* points = Find<TSpinEdit>(form, "JvSpinEdit2");
  auto* moveDir = Find<TPathEdit>(form, "JvDirectoryEdit2");
  TIniRec rec = Sample();
  // Marking comes first and last, so the controls are seen to be enabled again after having been
  // disabled. The move directory stays editable under every action.
  for (TSpamAction action : {kMarkAction, kDeleteAction, kIgnoreAction, kMoveAction, kMarkAction}) {
    rec.SpamAction = action;
    form.SettingsToForm(rec);
    EXPECT_EQ(threshold->isEnabled(), action == kMarkAction) << action;
    EXPECT_EQ(points->isEnabled(), action == kMarkAction) << action;
    EXPECT_TRUE(moveDir->isEnabled()) << action;
  }
}

TEST_F(SettingsFormTest, ClickingAnActionChangesTheControlsButNotTheRecord) {
  const auto window = test::ShowPages(form);
  TIniRec rec = Sample();
  rec.SpamAction = kMarkAction;
  form.SettingsToForm(rec);
  auto* remove = Find<QRadioButton>(form, "JvRadioButton2");
  // A radio button reacts only on its indicator and label, and the widget can be wider than both.
  // The point near the left edge lands on the button's active part whatever its width.
  QTest::mouseClick(remove, Qt::LeftButton, {}, QPoint(6, remove->height() / 2));
  EXPECT_TRUE(remove->isChecked());
  EXPECT_FALSE(Find<QCheckBox>(form, "JvCheckBox2")->isEnabled());
  EXPECT_EQ(rec.SpamAction, kMarkAction);
  // Starts from the record that still says mark, so the delete action found afterwards must have
  // been read from the form.
  TIniRec out = rec;
  form.FormToSettings(out);
  EXPECT_EQ(out.SpamAction, kDeleteAction);
}

// No record is shown in this test, so these are the values the form has by itself. They have to
// agree with each other: marking is selected, so its threshold is enabled.
TEST_F(SettingsFormTest, ANewFormHoldsItsDesignValues) {
  EXPECT_TRUE(Find<QRadioButton>(form, "JvRadioButton1")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(form, "JvCheckBox2")->isEnabled());
  EXPECT_TRUE(Find<TSpinEdit>(form, "JvSpinEdit2")->isEnabled());
  EXPECT_FALSE(memo()->isEnabled());
  EXPECT_FALSE(form.MemoUnlocked());
  EXPECT_EQ(FindLineEdit(form, "JvEdit1")->text(), QStringLiteral(".msg"));
  EXPECT_TRUE(Find<QRadioButton>(form, "StoreLayoutFiles")->isChecked());
}

TEST_F(SettingsFormTest, ALimitBeyondTheRecordShowsTheNearestLimit) {
  TIniRec rec = Sample();
  rec.MaxRecentLogItems = 2000;
  form.SettingsToForm(rec);
  EXPECT_EQ(Find<TSpinEdit>(form, "JvSpinEdit3")->text(), QStringLiteral("1000"));
  // A value out of range in the record is brought to the limit quietly and is not reported as an
  // error.
  EXPECT_TRUE(messages.errors.empty());
}

TEST_F(SettingsFormTest, ShowingTheRecordAgainDiscardsUnappliedEdits) {
  const auto window = test::ShowPages(form);
  const TIniRec rec = Sample();
  form.SettingsToForm(rec);
  QTest::keyClicks(FindLineEdit(form, "JvEdit1"), "x");
  QTest::keyClicks(FindLineEdit(form, "JvDirectoryEdit1"), "/elsewhere");
  Find<QCheckBox>(form, "JvCheckBox1")->click();
  Find<QRadioButton>(form, "JvRadioButton2")->click();
  Find<TSpinEdit>(form, "JvSpinEdit3")->setValue(7);
  // Unlocks the memo so that its text is edited as a user could do it. The unlock itself is not an
  // edit and is not undone by showing the record again.
  Find<QPushButton>(form, "dxButton7")->click();
  memo()->setPlainText(QStringLiteral("edited"));

  // The record is the same as before, so the form must refill its controls even when nothing in
  // the record has changed.
  form.SettingsToForm(rec);
  TIniRec out;
  form.FormToSettings(out);
  EXPECT_EQ(PageSettingsText(out), PageSettingsText(rec));
  EXPECT_EQ(form.MemoText(), "required_score 5\r\n");
  EXPECT_FALSE(Find<QCheckBox>(form, "JvCheckBox2")->isEnabled());  // action 4 again
}

// CR LF counts as one break, and a lone CR or LF as one each. In the mixed case, a\rb\n\n\r\nc has
// one break after a and three after b, so the memo gives a, CR LF, b, three times CR LF, c. Text
// without a final break gets none.
TEST_F(SettingsFormTest, TheMemoShowsTheFileWithEveryLineBreakAsCrLf) {
  const struct {
    const char* what;
    std::string file;
    std::string memo;
  } cases[] = {
      {"LF", "score A 1\nscore B 2\n", "score A 1\r\nscore B 2\r\n"},
      {"CR LF kept", "a\r\nb", "a\r\nb"},
      {"mixed, lone CR and blank lines", "a\rb\n\n\r\nc", "a\r\nb\r\n\r\n\r\nc"},
      {"empty", "", ""},
      {"not UTF-8", "# r\xe9gle\n", "# r\xe9gle\r\n"},
  };
  for (const auto& c : cases) {
    TIniRec rec = Sample();
    // Every case writes to the same path, so the file has to be read on each showing and not only
    // when the path changes.
    rec.UserPrefs = home.write("prefs.cf", c.file);
    form.SettingsToForm(rec);
    EXPECT_EQ(form.MemoText(), c.memo) << c.what;
  }
}

TEST_F(SettingsFormTest, TypingTheUserPreferencesPathLoadsTheFileTheMomentItExists) {
  const auto window = test::ShowPages(form);
  TIniRec rec = Sample();
  form.SettingsToForm(rec);
  const std::string other = home.write("other_prefs", "whitelist_from *@example.com\n");
  QLineEdit* path = FindLineEdit(form, "JvFilenameEdit3");
  // The first key then replaces the old path instead of adding to it.
  path->selectAll();
  const QString typed = QString::fromStdString(other);
  // All but the last character is typed first. Each key changes the path, and as long as it names
  // no regular file the memo keeps the old text and no error is shown.
  QTest::keyClicks(path, typed.left(typed.size() - 1));
  EXPECT_EQ(form.MemoText(), "required_score 5\r\n");  // "other_pref" names nothing yet
  QTest::keyClicks(path, typed.right(1));
  EXPECT_EQ(form.MemoText(), "whitelist_from *@example.com\r\n");
  // A directory or a missing file leaves the memo as it is.
  path->setText(QString::fromStdString(home.path()));
  path->setText(QString::fromStdString(home.file("missing")));
  EXPECT_EQ(form.MemoText(), "whitelist_from *@example.com\r\n");
  EXPECT_TRUE(messages.errors.empty());
}

// /proc/self/mem exists as a regular file, but reading it from its start fails,
// also for root.
constexpr const char* kUnreadable = "/proc/self/mem";

TEST_F(SettingsFormTest, AnUnreadablePreferencesFileIsRaisedWhileTheOtherControlsAreStillFilled) {
  // Loads a readable file first, so the memo has a text that the failed load must leave in place.
  form.SettingsToForm(Sample());
  TIniRec rec = Sample();
  rec.UserPrefs = kUnreadable;
  // These two differ from the sample shown before, so controls left unfilled after the error would
  // still hold the old values and fail the comparison.
  rec.Options = "-L -D";
  rec.ScanTimeout = 30;
  try {
    form.SettingsToForm(rec);
    // Reached only if nothing was thrown; without it the test would pass when the error is lost.
    ADD_FAILURE() << "no error raised";
  } catch (const NorvaneError& error) {
    EXPECT_STREQ(error.what(), "Cannot open file /proc/self/mem");
  }
  TIniRec out;
  form.FormToSettings(out);
  EXPECT_EQ(PageSettingsText(out), PageSettingsText(rec));
  EXPECT_EQ(form.MemoText(), "required_score 5\r\n");
}

// While typing there is no caller to throw to, as the load runs from the field's change signal.
// The error is therefore shown through the messages, whereas SettingsToForm raises it.
TEST_F(SettingsFormTest, TypingAnUnreadablePreferencesPathShowsTheError) {
  form.SettingsToForm(Sample());
  FindLineEdit(form, "JvFilenameEdit3")->setText(QString::fromLatin1(kUnreadable));
  EXPECT_EQ(messages.errors, std::vector<std::string>{"Cannot open file /proc/self/mem"});
  EXPECT_EQ(form.MemoText(), "required_score 5\r\n");
}

TEST_F(SettingsFormTest, EditSaUserPrefsUnlocksTheMemoForGood) {
  form.SettingsToForm(Sample());
  Find<QPushButton>(form, "dxButton7")->click();
  EXPECT_TRUE(memo()->isEnabled());
  EXPECT_TRUE(form.MemoUnlocked());
  // Showing a record again reloads the memo but does not lock it, so the unlock lasts as long as
  // the form.
  form.SettingsToForm(Sample());
  EXPECT_TRUE(memo()->isEnabled());
  memo()->setPlainText(QStringLiteral("score A 1\nscore B 2"));
  EXPECT_EQ(form.MemoText(), "score A 1\r\nscore B 2");
}

TEST_F(SettingsFormTest, EachChooserStartsAtTheFieldAndFillsItWithTheChoice) {
  const struct {
    const char* field;
    const char* chooser;
  } cases[] = {
      {"JvDirectoryEdit1", "directory"}, {"JvDirectoryEdit2", "directory"}, {"JvDirectoryEdit3", "directory"},
      {"JvFilenameEdit1", "any file"},   {"JvFilenameEdit2", "any file"},   {"JvFilenameEdit3", "existing file"},
  };
  form.SettingsToForm(Sample());
  for (const auto& c : cases) {
    auto* field = Find<TPathEdit>(form, c.field);
    // The byte \xe9 alone is not UTF-8, so the chooser's start and the field after a cancel must
    // both carry raw bytes, as must the chosen path below.
    field->setBytes("/start/\xe9");
    dialogs.requests.clear();
    // No answer stands for a cancelled chooser, which must leave the field as it was.
    dialogs.answer.reset();
    field->button()->click();
    ASSERT_EQ(dialogs.requests.size(), 1u) << c.field;
    EXPECT_EQ(dialogs.requests[0].chooser, c.chooser) << c.field;
    EXPECT_EQ(dialogs.requests[0].start, "/start/\xe9") << c.field;
    EXPECT_EQ(field->bytes(), "/start/\xe9") << c.field << ": cancelled";
    dialogs.answer = "/chosen/\xff";
    field->button()->click();
    EXPECT_EQ(field->bytes(), "/chosen/\xff") << c.field;
  }
}

TEST_F(SettingsFormTest, ChoosingAPreferencesFileLoadsIt) {
  form.SettingsToForm(Sample());
  // The path field passes a chosen file to the memo just as it does a typed one, so no separate
  // step is needed. The file has no final line break, and the memo adds none.
  dialogs.answer = home.write("chosen_prefs", "score C 3");
  Find<TPathEdit>(form, "JvFilenameEdit3")->button()->click();
  EXPECT_EQ(form.MemoText(), "score C 3");
}

TEST_F(SettingsFormTest, TheLinkOpensTheSpamAssassinSite) {
  const auto window = test::ShowPages(form);
  auto* link = Find<QLabel>(form, "SpamAssassinLink");
  QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
  EXPECT_EQ(dialogs.urls, std::vector<QUrl>{QUrl(QStringLiteral("https://spamassassin.apache.org/"))});
}

// The buttons share one signal that does not say which page asked, which is why any of them
// applies all pages.
TEST_F(SettingsFormTest, EveryApplyButtonAsksForApply) {
  int asked = 0;
  QObject::connect(&form, &SettingsForm::ApplyRequested, [&] { ++asked; });
  Find<QPushButton>(form, "dxButton1")->click();
  Find<QPushButton>(form, "dxButton2")->click();
  Find<QPushButton>(form, "StoreUsersApply")->click();
  EXPECT_EQ(asked, 3);
}

// "Is Bayes learning?": the page asks sa-learn beside its SpamAssassin executable, with its
// configuration and preferences, without the window waiting for it.
TEST_F(SettingsFormTest, BayesCountsAreAskedWithThePagesSettings) {
  // A directory of its own for the executables. Only sa-learn is ever written there; the
  // spamassassin path just tells the page where to look for it.
  const test::TempHome bin;
  TIniRec rec = Sample();
  rec.ExePath = bin.file("spamassassin");
  form.SettingsToForm(rec);
  auto* counts = Find<QLabel>(form, "BayesCounts");
  // The first script exits with 9 unless its fourth argument is the configuration directory and
  // its sixth the preferences file, so the counts appear only if both were passed. The second
  // fails with the text sa-learn prints when there is no database, which is told as nothing
  // learned. The third fails without output, so the line ends right after the exit code.
  const struct {
    const char* script;
    const char* line;
  } cases[] = {
      {"[ \"$4\" = /usr/share/spamassassin ] && [ \"$6\" = \"$PREFS\" ] || exit 9\n"
       "echo '0.000 0 3 0  non-token data: nspam'; echo '0.000 0 5 0  non-token data: nham'\n"
       "echo '0.000 0 812 0  non-token data: ntokens'",
       "Bayes has learned 3 spam and 5 ham, 812 tokens."},
      {"echo 'ERROR: Bayes dump returned an error' >&2; exit 2", "Bayes has no database yet: it has learned nothing."},
      {"exit 9", "Bayes' counts could not be read: sa-learn --dump magic failed (exit code 9): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Written anew for each case under the same name. PREFS is set at the top because the path of
    // the preferences file is known only at run time.
    test::WriteScript(bin.path(), "sa-learn", std::string("PREFS='") + prefs + "'\n" + c.script);
    QTest::mouseClick(Find<QPushButton>(form, "BayesCountsButton"), Qt::LeftButton);
    // No events are handled between the click and this check, so the waiting text proves that the
    // click returned before the answer was in.
    EXPECT_EQ(counts->text(), "Asking SpamAssassin...");
    // Handles events while it waits, which the answer needs to arrive. The 30 seconds are only an
    // upper bound, as the wait ends once the line matches.
    EXPECT_TRUE(QTest::qWaitFor([&] { return counts->text() == c.line; }, 30000)) << counts->text().toStdString();
  }
}

}  // namespace
}  // namespace norvane
