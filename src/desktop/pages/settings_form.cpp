/*
 * Copies settings between a TIniRec and the controls of the settings pages, and enables or
 * disables controls that depend on a choice made elsewhere on the pages. The constructor first
 * builds the pages, because its connections and both copy functions dereference the controls
 * created there. SettingsToForm fills the controls and then the preferences memo, and
 * FormToSettings reads the controls back into a record. A change of the preferences path also
 * reloads the memo through JvFilenameEdit3Change, and SettingsToForm silences that signal so that
 * it can load the memo itself.
 */
#include "desktop/pages/settings_form.h"

#include "settings/spamd_host_list.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>

#include "desktop/pages/apply_feedback.h"
#include "desktop/pages/byte_line_edit.h"
#include "desktop/pages/path_edit.h"
#include "desktop/pages/spin_edit.h"
#include "desktop/pages/user_prefs_memo.h"
#include "settings/spamd_host_list.h"
#include "settings/user_prefs_file.h"
#include "tools/norvane_error.h"

namespace norvane {

SettingsForm::SettingsForm(UserMessages& messages, SettingsPageDialogs& dialogs, QObject* parent)
    : QObject(parent), messages_(messages), dialogs_(dialogs) {
  settingsPage_ = BuildSettingsPage();
  spamAssassinPage_ = BuildSpamAssassinPage();
  storeUsersPage_ = BuildStoreUsersPage();
  recentLogLimit_ = BuildRecentLogLimit();
  for (int i = 0; i < 4; ++i) {
    // toggled fires for the button switched off as well as for the one switched on, and only the
    // latter counts. Going from the first button to the third therefore calls
    // SpamActionSelected(3) once, as i = 2 stands for action 3.
    connect(JvRadioButton[i], &QRadioButton::toggled, this, [this, i](bool selected) {
      if (selected) SpamActionSelected(i + 1);
    });
  }
  // One connection serves both layouts, since choosing either one toggles this button. The page
  // checked its default before this line, so no signal has come yet and the call below sets the
  // first state.
  connect(StoreLayoutMaildir, &QRadioButton::toggled, this, &SettingsForm::StoreLayoutSelected);
  StoreLayoutSelected();  // the design's files layout
  connect(RunSpamdHosts, &QRadioButton::toggled, SpamdHostsEdit, &QWidget::setEnabled);
  connect(JvFilenameEdit3, &TPathEdit::textChanged, this, &SettingsForm::JvFilenameEdit3Change);
  feedback_ = new ApplyFeedback(this);
  const QString waiting = QStringLiteral("Changes not applied yet.");
  feedback_->Watch({settingsPage_, settingsNote_, waiting, true});
  feedback_->Watch({spamAssassinPage_, spamAssassinNote_, waiting, true});
  feedback_->Watch({storeUsersPage_, storeUsersNote_, waiting, true});
  // The page has no Apply button of its own; the field tells where its value takes effect.
  feedback_->Watch({recentLogLimit_, limitNote_, QStringLiteral("Takes effect with \"Apply settings\"."), false});
}

SettingsForm::~SettingsForm() {
  for (QWidget* widget :
       {settingsPage_.data(), spamAssassinPage_.data(), storeUsersPage_.data(), recentLogLimit_.data()}) {
    // A QPointer turns null when its widget is deleted, and a widget with a parent is that
    // parent's to delete.
    if (widget && !widget->parent()) delete widget;
  }
}

void SettingsForm::SettingsToForm(const TIniRec& rec) {
  // Also when the memo's file cannot be read: the rest is filled all the same.
  struct LoadedAtTheEnd {
    ApplyFeedback& feedback;
    // Runs on a normal return and when ReadUserPrefs throws, in both cases after the setters below
    // have sent their change signals.
    ~LoadedAtTheEnd() { feedback.Loaded(); }
  } loaded{*feedback_};
  JvDirectoryEdit1->setBytes(rec.DirToMonitor);
  JvCheckBox1->setChecked(rec.MonitorSubDirs);
  // Any other value leaves the layout buttons as they are.
  if (rec.StoreLayout == kFilesLayout) StoreLayoutFiles->setChecked(true);
  if (rec.StoreLayout == kMaildirLayout) StoreLayoutMaildir->setChecked(true);
  JvEdit1->setBytes(rec.MessageExtention);
  JvSpinEdit1->setValue(rec.MaxMessageSize);
  // The check guards the array index: action 3 selects JvRadioButton[2], while 0 or 5 keeps the
  // present selection.
  if (rec.SpamAction >= 1 && rec.SpamAction <= 4) JvRadioButton[rec.SpamAction - 1]->setChecked(true);
  JvCheckBox2->setChecked(rec.DoSpamDelPoints);
  JvSpinEdit2->setValue(rec.SpamDelPoints);
  JvDirectoryEdit2->setBytes(rec.MoveDir);
  JvCheckBox3->setChecked(rec.DoLogging);
  JvFilenameEdit2->setBytes(rec.LogFile);
  JvSpinEdit3->setValue(rec.MaxRecentLogItems);
  JvFilenameEdit1->setBytes(rec.ExePath);
  JvDirectoryEdit3->setBytes(rec.ConfigDir);
  {
    // The memo is loaded once, last, so that a file that cannot be read leaves
    // every other control filled from the record.
    const QSignalBlocker quiet(JvFilenameEdit3);
    // Unblocked, textChanged would run JvFilenameEdit3Change, which catches the read error and
    // shows it, and the memo would be loaded twice.
    JvFilenameEdit3->setBytes(rec.UserPrefs);
  }
  JvEdit2->setBytes(rec.Options);
  // One string carries the choice: the private value selects RunOwnDaemon, an empty one
  // RunProgram, and something like "mail1:783" RunSpamdHosts. The private value is not shown as a
  // host, so the hosts field is then left empty.
  const bool own = IsPrivateSpamd(rec.SpamdHosts);
  (own ? RunOwnDaemon : rec.SpamdHosts.empty() ? RunProgram : RunSpamdHosts)->setChecked(true);
  SpamdHostsEdit->setBytes(own ? std::string() : rec.SpamdHosts);
  SpamdCAFileEdit->setBytes(rec.SpamdCAFile);
  SpamdCertFileEdit->setBytes(rec.SpamdCertFile);
  SpamdKeyFileEdit->setBytes(rec.SpamdKeyFile);
  ParallelScansEdit->setValue(rec.ParallelScans);
  ScanTimeoutEdit->setValue(rec.ScanTimeout);
  UserFromPathEdit->setBytes(rec.UserFromPath);
  LearnFromMovesBox->setChecked(rec.LearnFromMoves);
  JunkFoldersEdit->setBytes(rec.JunkFolders);
  TrashFoldersEdit->setBytes(rec.TrashFolders);
  KeepOriginalsEdit->setValue(rec.KeepOriginals);
  KeepOriginalsMBEdit->setValue(rec.KeepOriginalsMB);
  HistoryDaysEdit->setValue(rec.HistoryDays);
  CatchUpBox->setChecked(rec.CatchUp);
  MetricsListenEdit->setBytes(rec.MetricsListen);
  // ReadUserPrefs finishes before ShowFileContent starts, so a throw cannot leave the memo half
  // changed. When the path names no such file, the memo is not cleared either.
  if (NamesUserPrefsFile(rec.UserPrefs)) JvMemo1->ShowFileContent(ReadUserPrefs(rec.UserPrefs));
}

void SettingsForm::FormToSettings(TIniRec& rec) const {
  rec.DirToMonitor = JvDirectoryEdit1->bytes();
  rec.MonitorSubDirs = JvCheckBox1->isChecked();
  if (StoreLayoutFiles->isChecked()) rec.StoreLayout = kFilesLayout;
  if (StoreLayoutMaildir->isChecked()) rec.StoreLayout = kMaildirLayout;
  rec.MessageExtention = JvEdit1->bytes();
  rec.MaxMessageSize = JvSpinEdit1->value();
  for (int i = 0; i < 4; ++i) {
    // Reverses the lookup in SettingsToForm, which indexes with SpamAction - 1; the two agree as
    // long as kMarkAction is 1 and the actions follow one another in the order of the buttons.
    if (JvRadioButton[i]->isChecked()) rec.SpamAction = static_cast<TSpamAction>(kMarkAction + i);
  }
  rec.DoSpamDelPoints = JvCheckBox2->isChecked();
  rec.SpamDelPoints = JvSpinEdit2->value();
  rec.MoveDir = JvDirectoryEdit2->bytes();
  rec.DoLogging = JvCheckBox3->isChecked();
  rec.LogFile = JvFilenameEdit2->bytes();
  rec.MaxRecentLogItems = JvSpinEdit3->value();
  rec.ExePath = JvFilenameEdit1->bytes();
  rec.ConfigDir = JvDirectoryEdit3->bytes();
  rec.UserPrefs = JvFilenameEdit3->bytes();
  rec.Options = JvEdit2->bytes();
  // Text left in the hosts field counts only while RunSpamdHosts is selected.
  if (RunOwnDaemon->isChecked()) rec.SpamdHosts = kPrivateSpamdHosts;
  if (RunProgram->isChecked()) rec.SpamdHosts.clear();
  if (RunSpamdHosts->isChecked()) rec.SpamdHosts = SpamdHostsEdit->bytes();
  rec.SpamdCAFile = SpamdCAFileEdit->bytes();
  rec.SpamdCertFile = SpamdCertFileEdit->bytes();
  rec.SpamdKeyFile = SpamdKeyFileEdit->bytes();
  rec.ParallelScans = ParallelScansEdit->value();
  rec.ScanTimeout = ScanTimeoutEdit->value();
  rec.UserFromPath = UserFromPathEdit->bytes();
  rec.LearnFromMoves = LearnFromMovesBox->isChecked();
  rec.JunkFolders = JunkFoldersEdit->bytes();
  rec.TrashFolders = TrashFoldersEdit->bytes();
  rec.KeepOriginals = KeepOriginalsEdit->value();
  rec.KeepOriginalsMB = KeepOriginalsMBEdit->value();
  rec.HistoryDays = HistoryDaysEdit->value();
  rec.CatchUp = CatchUpBox->isChecked();
  rec.MetricsListen = MetricsListenEdit->bytes();
}

void SettingsForm::Applied(const QString& answer) { feedback_->Applied(answer); }

std::string SettingsForm::MemoText() const { return JvMemo1->Text(); }

void SettingsForm::SpamActionSelected(int action) {
  // The points threshold belongs to marking only.
  JvCheckBox2->setEnabled(action == 1);
  JvSpinEdit2->setEnabled(action == 1);
}

void SettingsForm::StoreLayoutSelected() {
  // Maildirs name their messages by place: the extension does not apply. Learning reads
  // a user's moves between the folders of a Maildir, which message files do not have.
  const bool maildir = StoreLayoutMaildir->isChecked();
  // Disabling stops editing only: FormToSettings still reads these fields, so their values survive
  // a change of layout.
  JvEdit1->setEnabled(!maildir);
  // The element type is spelled out because a check box and line edits give the braced list no
  // common type to deduce.
  for (QWidget* learning : std::initializer_list<QWidget*>{LearnFromMovesBox, JunkFoldersEdit, TrashFoldersEdit})
    learning->setEnabled(maildir);
}

void SettingsForm::dxButton7Click() {
  memoUnlocked_ = true;
  JvMemo1->setEnabled(true);
}

// Uses the controls as they stand, applied or not, in a fresh record. The answer arrives through
// BayesCountsRun::answered, which replaces the waiting text; that text is set before start so that
// it cannot overwrite an early answer.
void SettingsForm::BayesCountsClick() {
  TIniRec rec;
  FormToSettings(rec);
  bayesCounts_->setText(QStringLiteral("Asking SpamAssassin..."));
  bayes_.start(rec);
}

// Runs on each change of the text, so a half-typed path that names no file is passed over
// silently. Errors are shown here because an exception must not leave a slot through Qt's signal
// delivery.
void SettingsForm::JvFilenameEdit3Change() {
  const std::string path = JvFilenameEdit3->bytes();
  if (!NamesUserPrefsFile(path)) return;
  try {
    JvMemo1->ShowFileContent(ReadUserPrefs(path));
  } catch (const NorvaneError& error) {
    messages_.showError(error.what());
  }
}

}  // namespace norvane
