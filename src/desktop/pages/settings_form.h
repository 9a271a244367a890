#pragma once

// The settings pages: "Settings", "SpamAssassin", "Store and users" and the limit row of
// the "Recent activity log" page, with the copies between them and the settings record.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <string>

#include "desktop/pages/page_dialogs.h"
#include "processing/learning/bayes_counts.h"
#include "settings/ini_rec.h"
#include "settings/user_messages.h"

class QCheckBox;
class QLabel;
class QRadioButton;

namespace norvane {

class ApplyFeedback;
class TByteLineEdit;
class TPathEdit;
class TSpinEdit;
class TUserPrefsMemo;

// Owns the four widgets until the window places them (a widget still without a
// parent is deleted with the form); the form must live as long as they do.
// Editing a control changes nothing until FormToSettings. Main thread.
class SettingsForm final : public QObject {
  Q_OBJECT

 public:
  SettingsForm(UserMessages& messages, SettingsPageDialogs& dialogs, QObject* parent = nullptr);
  ~SettingsForm() override;

  QWidget* SettingsPage() const { return settingsPage_; }
  QWidget* SpamAssassinPage() const { return spamAssassinPage_; }
  // Whose mail it is and what users teach, what is kept for undoing, how the runs go.
  QWidget* StoreUsersPage() const { return storeUsersPage_; }
  // "Keep maximimum [n] items in the recent activity log.", for the top of that page.
  QWidget* RecentLogLimit() const { return recentLogLimit_; }

  // Record to controls; unapplied edits are lost, and nothing waits for an Apply. The memo is reloaded when
  // UserPrefs names an existing file: raises NorvaneError "Cannot open file %s"
  // when it cannot be read, the memo then keeps its former text.
  void SettingsToForm(const TIniRec& rec);
  // Controls to record: texts untrimmed, SpamAction only when a radio button is
  // selected. The window adds its position. Nothing fails.
  void FormToSettings(TIniRec& rec) const;

  // Apply took the pages: they tell so, with answer beside each "Apply settings".
  void Applied(const QString& answer);

  // True once "Edit SA User prefs" has been pressed in this run.
  bool MemoUnlocked() const { return memoUnlocked_; }
  // The memo's lines joined by CR LF: what Apply writes back.
  std::string MemoText() const;

 signals:
  // "Apply settings" on any of the pages.
  void ApplyRequested();

 private:
  // Built once by the constructor; each fills its controls' members.
  QWidget* BuildSettingsPage();
  QWidget* BuildSpamAssassinPage();
  QWidget* BuildStoreUsersPage();
  QWidget* BuildRecentLogLimit();

  void SpamActionSelected(int action);  // the radio buttons' click handlers
  void StoreLayoutSelected();
  void dxButton7Click();                // "Edit SA User prefs"
  void BayesCountsClick();              // asks SpamAssassin the page's settings name what Bayes holds
  void JvFilenameEdit3Change();

  UserMessages& messages_;
  SettingsPageDialogs& dialogs_;
  bool memoUnlocked_ = false;

  QPointer<QWidget> settingsPage_;
  QPointer<QWidget> spamAssassinPage_;
  QPointer<QWidget> storeUsersPage_;
  QPointer<QWidget> recentLogLimit_;
  ApplyFeedback* feedback_ = nullptr;
  QLabel* settingsNote_ = nullptr;
  QLabel* spamAssassinNote_ = nullptr;
  QLabel* storeUsersNote_ = nullptr;
  QLabel* limitNote_ = nullptr;

  TPathEdit* JvDirectoryEdit1 = nullptr;
  QCheckBox* JvCheckBox1 = nullptr;
  QRadioButton* StoreLayoutFiles = nullptr;
  QRadioButton* StoreLayoutMaildir = nullptr;
  TByteLineEdit* JvEdit1 = nullptr;
  TSpinEdit* JvSpinEdit1 = nullptr;
  QRadioButton* JvRadioButton[4] = {};
  QCheckBox* JvCheckBox2 = nullptr;
  TSpinEdit* JvSpinEdit2 = nullptr;
  TPathEdit* JvDirectoryEdit2 = nullptr;
  QCheckBox* JvCheckBox3 = nullptr;
  TPathEdit* JvFilenameEdit2 = nullptr;
  TSpinEdit* JvSpinEdit3 = nullptr;
  TPathEdit* JvFilenameEdit1 = nullptr;
  TPathEdit* JvDirectoryEdit3 = nullptr;
  TByteLineEdit* JvEdit2 = nullptr;
  // How SpamAssassin runs: SpamdHosts "private", empty, or the hosts in SpamdHostsEdit.
  QRadioButton* RunOwnDaemon = nullptr;
  QRadioButton* RunProgram = nullptr;
  QRadioButton* RunSpamdHosts = nullptr;
  TByteLineEdit* SpamdHostsEdit = nullptr;
  TPathEdit* SpamdCAFileEdit = nullptr;
  TPathEdit* SpamdCertFileEdit = nullptr;
  TPathEdit* SpamdKeyFileEdit = nullptr;
  TSpinEdit* ParallelScansEdit = nullptr;
  TSpinEdit* ScanTimeoutEdit = nullptr;
  TPathEdit* JvFilenameEdit3 = nullptr;
  TUserPrefsMemo* JvMemo1 = nullptr;
  QLabel* bayesCounts_ = nullptr;
  BayesCountsRun bayes_;
  // The "Store and users" page.
  TByteLineEdit* UserFromPathEdit = nullptr;
  QCheckBox* LearnFromMovesBox = nullptr;  // with the two folder lists: Maildirs only
  TByteLineEdit* JunkFoldersEdit = nullptr;
  TByteLineEdit* TrashFoldersEdit = nullptr;
  TSpinEdit* KeepOriginalsEdit = nullptr;
  TSpinEdit* KeepOriginalsMBEdit = nullptr;
  TSpinEdit* HistoryDaysEdit = nullptr;
  QCheckBox* CatchUpBox = nullptr;
  TByteLineEdit* MetricsListenEdit = nullptr;
};

}  // namespace norvane
