// How the settings pages are put together: captions, headings, limits and names.
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop/object_names.h"
#include "desktop/pages/byte_line_edit.h"
#include "desktop/pages/path_edit.h"
#include "desktop/pages/settings_form.h"
#include "desktop/pages/spin_edit.h"
#include "desktop/pages/user_prefs_memo.h"
#include "settings/settings_table.h"

namespace norvane {
namespace {

const QString kSpamAssassinSite = QStringLiteral("https://spamassassin.apache.org/");
constexpr int kCaptionWidth = 170;  // the column of the row captions on every page
// Also indents the rows of each Section and is taken off the caption width in CaptionGrid, so a
// change here moves more than the threshold row.
constexpr int kIndent = 20;         // the threshold row under "Mark message as spam,"

// Gives the widget back with its own type, so that creating, naming and assigning it fit in one
// expression. The name is copied into a QString and is read as Latin-1.
template <class Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

// The label has no parent yet; the layout it is added to hands it to the page. Starting from the
// label's own font changes the weight and nothing else.
QLabel* Heading(const QString& text) {
  auto* heading = new QLabel(text);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  return heading;
}

// A captioned group of rows: the heading, then the rows indented under it.
QVBoxLayout* Section(QVBoxLayout* page, const QString& heading) {
  page->addWidget(Heading(heading));
  auto* rows = new QVBoxLayout;
  rows->setContentsMargins(kIndent, 2, 0, 8);
  rows->setSpacing(4);
  // The page's layout is already installed on its widget, so once the rows are attached here,
  // widgets added to them become children of the page.
  page->addLayout(rows);
  return rows;
}

QGridLayout* CaptionGrid(QVBoxLayout* section) {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);
  // The section has already moved the grid right by kIndent, so the column gets 170 - 20 = 150 and
  // the fields start 170 from the page's margin. This is a minimum: a longer caption widens the
  // column of its own grid.
  grid->setColumnMinimumWidth(0, kCaptionWidth - kIndent);
  grid->setColumnStretch(1, 1);
  section->addLayout(grid);
  return grid;
}

// The caption in the first column, the field in the second: a field of fixed width
// keeps it, with an optional text right of it; any other field takes the row.
void AddCaptionedRow(QGridLayout* grid, const QString& caption, QWidget* field, const QString& after = {}) {
  // Read once, before the caption goes in, because adding the caption raises the count and the
  // field would land one row lower. QGridLayout counts one row even when empty, so the first
  // caption goes to row 1.
  const int row = grid->rowCount();
  auto* label = new QLabel(caption);
  label->setBuddy(field);
  grid->addWidget(label, row, 0);
  auto* line = new QHBoxLayout;
  line->setSpacing(6);
  // setFixedWidth lowers the maximum width from its default QWIDGETSIZE_MAX, so a caller must fix
  // the width before adding the row. A field fixed at 80 gets stretch 0 and the space goes to the
  // stretch at the end; an unfixed one gets stretch 1 and fills the row.
  const bool fixedWidth = field->maximumWidth() < QWIDGETSIZE_MAX;
  line->addWidget(field, fixedWidth ? 0 : 1);
  if (!after.isEmpty()) line->addWidget(new QLabel(after));
  if (fixedWidth) line->addStretch(1);
  grid->addLayout(line, row, 1);
}

// The field keeps a reference to dialogs for its button, so dialogs must outlive the page.
TPathEdit* AddPathRow(QGridLayout* grid, const QString& caption, const char* name, TPathEdit::Kind kind,
                      SettingsPageDialogs& dialogs) {
  auto* field = Named(new TPathEdit(kind, dialogs), name);
  AddCaptionedRow(grid, caption, field);
  return field;
}

// Constructing the layout with the page installs it there, so the page owns the layout and becomes
// the parent of the widgets added to it.
QVBoxLayout* PageLayout(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(12, 10, 12, 8);
  layout->setSpacing(4);
  return layout;
}

// Whether edits are applied, hidden while there is nothing to say: bold for what Apply
// answered, italic beside a field.
QLabel* Note(const char* name, bool bold) {
  auto* note = Named(new QLabel, name);
  QFont font = note->font();
  font.setBold(bold);
  font.setItalic(!bold);
  note->setFont(font);
  // An explicit hide outlasts the showing of the parent: the note stays hidden, and takes no room
  // in its layout, until it is shown itself.
  note->hide();
  return note;
}

// Right-aligned above the bottom bar: what Apply answered, or that changes wait for it.
QLabel* ApplyNote(QVBoxLayout* page, const char* name) {
  QLabel* note = Note(name, true);
  note->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  page->addWidget(note);
  return note;
}

// Returns the bar empty: the caller adds its parts from left to right, with a stretch where the
// right-hand buttons should begin.
QHBoxLayout* BottomBar(QVBoxLayout* page) {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  page->addWidget(line);
  auto* bar = new QHBoxLayout;
  bar->setSpacing(6);
  page->addLayout(bar);
  return bar;
}

template <class Handler>
void AddButton(QHBoxLayout* bar, const char* name, const QString& caption, SettingsForm* form, Handler handler) {
  auto* button = Named(new QPushButton(caption), name);
  button->setCursor(Qt::PointingHandCursor);
  // handler may be a slot or a signal of the form: with ApplyRequested, a click simply emits that
  // signal, so the Apply buttons of all pages end in the same one. The form is the receiver, so
  // the connection ends with it.
  QObject::connect(button, &QPushButton::clicked, form, handler);
  bar->addWidget(button);
}

// The rows pushed up, then the note and "Apply settings" at the bottom right; gives the note.
QLabel* ApplyAtTheBottom(QVBoxLayout* page, const char* noteName, const char* buttonName, SettingsForm* form) {
  page->addStretch(1);
  QLabel* note = ApplyNote(page, noteName);
  QHBoxLayout* bar = BottomBar(page);
  bar->addStretch(1);
  AddButton(bar, buttonName, QStringLiteral("Apply settings"), form, &SettingsForm::ApplyRequested);
  return note;
}

// A number field offering the range of its setting's row.
TSpinEdit* LimitedField(UserMessages& messages, const char* name, int32_t TIniRec::*setting, int width = 70) {
  auto* field = Named(new TSpinEdit(messages), name);
  // The pointer to member picks the row of the settings table, so the field's limits follow the
  // table without being repeated here. Its int32_t type makes the compiler refuse a text or bool
  // setting.
  const SettingRow& row = RowOf(setting);
  field->setLimits(row.lowest, row.highest);
  field->setFixedWidth(width);
  return field;
}

}  // namespace

// Assigns the control members that the constructor's connections and the two copy functions rely
// on. The page is created without a parent, and the form's destructor deletes it if it never gets
// one.
QWidget* SettingsForm::BuildSettingsPage() {
  auto* page = Named(new QWidget, "SettingsPage");
  QVBoxLayout* layout = PageLayout(page);

  QGridLayout* where = CaptionGrid(Section(layout, QStringLiteral("Where should Norvane look for new message files?")));
  JvDirectoryEdit1 = AddPathRow(where, QStringLiteral("Directory to monitor:"), names::JvDirectoryEdit1,
                                TPathEdit::Kind::Directory, dialogs_);
  JvCheckBox1 = Named(new QCheckBox(QStringLiteral("Also monitor subdirectories.")), names::JvCheckBox1);
  where->addWidget(JvCheckBox1, where->rowCount(), 1);
  // Its own group: the page's other radio buttons are the spam actions.
  auto* layouts = new QButtonGroup(page);
  StoreLayoutFiles =
      Named(new QRadioButton(QStringLiteral("Message files with the extension below")), names::StoreLayoutFiles);
  StoreLayoutMaildir = Named(new QRadioButton(QStringLiteral("Maildir")), names::StoreLayoutMaildir);
  // With one button checked from the start, FormToSettings finds a layout to store even before a
  // record has been loaded.
  StoreLayoutFiles->setChecked(true);
  for (QRadioButton* choice : {StoreLayoutFiles, StoreLayoutMaildir}) {
    // Radio buttons under one parent exclude each other unless a group holds them; without this
    // group, choosing Maildir would clear the selected spam action.
    layouts->addButton(choice);
    where->addWidget(choice, where->rowCount(), 1);
  }
  JvEdit1 = Named(new TByteLineEdit, names::JvEdit1);
  JvEdit1->setText(QStringLiteral(".msg"));
  JvEdit1->setFixedWidth(80);
  AddCaptionedRow(where, QStringLiteral("Message extension:"), JvEdit1);
  JvSpinEdit1 = LimitedField(messages_, names::JvSpinEdit1, &TIniRec::MaxMessageSize, 100);
  AddCaptionedRow(where, QStringLiteral("Maximum file size:"), JvSpinEdit1, QStringLiteral("Kb."));

  QVBoxLayout* what =
      Section(layout, QStringLiteral("What should Norvane do when spam has been detected by SpamAssassin?"));
  // The order carries meaning: index 0 to 3 is taken as action 1 to 4 by the constructor and
  // SettingsToForm. Moving a caption alone would make the page promise one action and store
  // another.
  const QString actions[] = {QStringLiteral("Mark message as spam,"), QStringLiteral("Delete the message."),
                             QStringLiteral("Ignore messages and do only logging."),
                             QStringLiteral("Move the message to directory:")};
  // These four need no group: they exclude each other as children of the same page, even though
  // the last one sits in a layout of its own. The object names count from 1, so index 0 is
  // JvRadioButton1.
  for (int i = 0; i < 4; ++i) {
    JvRadioButton[i] = new QRadioButton(actions[i]);
    JvRadioButton[i]->setObjectName(QStringLiteral("JvRadioButton%1").arg(i + 1));
  }
  // Checked before the constructor connects toggled, so SpamActionSelected does not run for it.
  // The threshold controls are enabled by default, which already suits marking.
  JvRadioButton[0]->setChecked(true);
  what->addWidget(JvRadioButton[0]);
  // The threshold row qualifies the first action and has to stand directly below it, which is why
  // the buttons are added one at a time and not in the loop above.
  auto* threshold = new QHBoxLayout;
  threshold->setContentsMargins(kIndent, 0, 0, 0);
  JvCheckBox2 =
      Named(new QCheckBox(QStringLiteral("and delete message when spam points are greather then:")), names::JvCheckBox2);
  JvSpinEdit2 = LimitedField(messages_, names::JvSpinEdit2, &TIniRec::SpamDelPoints);
  threshold->addWidget(JvCheckBox2);
  threshold->addWidget(JvSpinEdit2);
  threshold->addStretch(1);
  what->addLayout(threshold);
  what->addWidget(JvRadioButton[1]);
  what->addWidget(JvRadioButton[2]);
  auto* move = new QHBoxLayout;
  JvDirectoryEdit2 = Named(new TPathEdit(TPathEdit::Kind::Directory, dialogs_), names::JvDirectoryEdit2);
  move->addWidget(JvRadioButton[3]);
  move->addWidget(JvDirectoryEdit2, 1);
  what->addLayout(move);

  what->addSpacing(6);
  // Uses Heading, not Section, so this heading and its row stay inside the indented rows of the
  // group above.
  what->addWidget(Heading(QStringLiteral("And how about logging?")));
  auto* logging = new QHBoxLayout;
  JvCheckBox3 = Named(new QCheckBox(QStringLiteral("keep a log file:")), names::JvCheckBox3);
  JvFilenameEdit2 = Named(new TPathEdit(TPathEdit::Kind::AnyFile, dialogs_), names::JvFilenameEdit2);
  logging->addWidget(JvCheckBox3);
  logging->addWidget(JvFilenameEdit2, 1);
  what->addLayout(logging);

  settingsNote_ = ApplyAtTheBottom(layout, names::SettingsApplyNote, names::dxButton1, this);
  return page;
}

// Does not end with ApplyAtTheBottom as the other two pages do: here the memo, not an empty
// stretch, takes the spare height, and the bottom bar also holds the link and the button that
// unlocks the memo.
QWidget* SettingsForm::BuildSpamAssassinPage() {
  auto* page = Named(new QWidget, "SpamAssassinPage");
  QVBoxLayout* layout = PageLayout(page);

  QGridLayout* where = CaptionGrid(Section(layout, QStringLiteral("Where is the location of SpamAssassin?")));
  JvFilenameEdit1 = AddPathRow(where, QStringLiteral("SpamAssassin executable:"), names::JvFilenameEdit1,
                               TPathEdit::Kind::AnyFile, dialogs_);
  JvDirectoryEdit3 = AddPathRow(where, QStringLiteral("Configuration directory:"), names::JvDirectoryEdit3,
                                TPathEdit::Kind::Directory, dialogs_);
  JvEdit2 = Named(new TByteLineEdit, names::JvEdit2);
  AddCaptionedRow(where, QStringLiteral("Command line options:"), JvEdit2);
  ScanTimeoutEdit = LimitedField(messages_, names::ScanTimeoutEdit, &TIniRec::ScanTimeout);
  AddCaptionedRow(where, QStringLiteral("Scan time limit (s, 0 = none):"), ScanTimeoutEdit);

  // Each change of this field reaches JvFilenameEdit3Change, which reloads the memo further down
  // the page.
  JvFilenameEdit3 = AddPathRow(where, QStringLiteral("User preferences file:"), names::JvFilenameEdit3,
                               TPathEdit::Kind::ExistingFile, dialogs_);

  QGridLayout* spamd = CaptionGrid(Section(layout, QStringLiteral("How should SpamAssassin run?")));
  auto* runs = new QButtonGroup(page);
  RunOwnDaemon = Named(new QRadioButton(QStringLiteral("Norvane's own SpamAssassin daemon")), names::RunOwnDaemon);
  RunProgram =
      Named(new QRadioButton(QStringLiteral("The SpamAssassin program for each message")), names::RunProgram);
  RunSpamdHosts = Named(new QRadioButton(QStringLiteral("Spamd hosts")), names::RunSpamdHosts);
  RunOwnDaemon->setChecked(true);
  // The third choice is left out of the loop because it shares its row with the hosts field; it
  // still joins the group below.
  for (QRadioButton* choice : {RunOwnDaemon, RunProgram}) {
    runs->addButton(choice);
    spamd->addWidget(choice, spamd->rowCount(), 1);
  }
  runs->addButton(RunSpamdHosts);
  SpamdHostsEdit = Named(new TByteLineEdit, names::SpamdHostsEdit);
  SpamdHostsEdit->setToolTip(QStringLiteral("host:port, ssl:host:port or /socket/path, comma-separated"));
  // Matches RunOwnDaemon being checked above. The constructor connects RunSpamdHosts to this field
  // later, and toggled reports changes only, so the first state must be set by hand.
  SpamdHostsEdit->setEnabled(false);
  // The hosts beside their choice: the page keeps the room its preferences need.
  auto* hosts = new QHBoxLayout;
  hosts->setSpacing(6);
  hosts->addWidget(RunSpamdHosts);
  hosts->addWidget(SpamdHostsEdit, 1);
  spamd->addLayout(hosts, spamd->rowCount(), 1);
  SpamdCAFileEdit = AddPathRow(spamd, QStringLiteral("TLS CA file:"), names::SpamdCAFileEdit,
                               TPathEdit::Kind::ExistingFile, dialogs_);
  SpamdCAFileEdit->setToolTip(QStringLiteral("PEM certificates that vouch for ssl: hosts; empty: the system's store"));
  SpamdCertFileEdit = AddPathRow(spamd, QStringLiteral("TLS client certificate:"), names::SpamdCertFileEdit,
                                 TPathEdit::Kind::ExistingFile, dialogs_);
  SpamdKeyFileEdit = AddPathRow(spamd, QStringLiteral("TLS client key (mode 0600):"), names::SpamdKeyFileEdit,
                                TPathEdit::Kind::ExistingFile, dialogs_);
  ParallelScansEdit = LimitedField(messages_, names::ParallelScansEdit, &TIniRec::ParallelScans);
  // Is Bayes learning? Its own counts, read with what the page names; beside the parallel scans,
  // so that the page keeps to the window's height.
  const int scansRow = spamd->rowCount();
  // Built by hand and not with AddCaptionedRow, because the line also holds the Bayes button and
  // its answer. scansRow was read before this caption was added, so caption and line share a row.
  auto* scansCaption = new QLabel(QStringLiteral("Parallel scans:"));
  scansCaption->setBuddy(ParallelScansEdit);
  spamd->addWidget(scansCaption, scansRow, 0);
  auto* scans = new QHBoxLayout;
  scans->setSpacing(6);
  scans->addWidget(ParallelScansEdit);
  scans->addSpacing(18);
  bayesCounts_ = Named(new QLabel, names::BayesCounts);
  // The label is the context object, so the connection ends when the label is destroyed and a late
  // answer cannot write to a deleted widget. The label must therefore exist before this call.
  connect(&bayes_, &BayesCountsRun::answered, bayesCounts_,
          [this](const std::string& line) { bayesCounts_->setText(QString::fromStdString(line)); });
  AddButton(scans, names::BayesCountsButton, QStringLiteral("Bayes counts"), this, &SettingsForm::BayesCountsClick);
  scans->addWidget(bayesCounts_, 1);
  spamd->addLayout(scans, scansRow, 1);

  JvMemo1 = Named(new TUserPrefsMemo, names::JvMemo1);
  // Stays read-only in effect until dxButton7Click enables it; loading a file into it works while
  // it is disabled.
  JvMemo1->setEnabled(false);
  // The low minimum lets the memo give way when the window is short, while its stretch factor of 1
  // gives it the spare height when there is some.
  JvMemo1->setMinimumHeight(24);
  layout->addWidget(JvMemo1, 1);

  spamAssassinNote_ = ApplyNote(layout, names::SpamAssassinApplyNote);
  QHBoxLayout* bar = BottomBar(layout);
  bar->addWidget(new QLabel(QStringLiteral("See also:")));
  // A single arg call replaces both %1 markers, so the address is the link's target and its
  // visible text.
  auto* link =
      Named(new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(kSpamAssassinSite)), names::SpamAssassinLink);
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // If the label opened links itself, it would not emit linkActivated, and the address would go
  // past dialogs_, the seam that lets tests run without a browser.
  link->setOpenExternalLinks(false);
  connect(link, &QLabel::linkActivated, this, [this](const QString& address) { dialogs_.OpenUrl(QUrl(address)); });
  bar->addWidget(link);
  bar->addWidget(new QLabel(QStringLiteral("for more information.")));
  bar->addStretch(1);
  AddButton(bar, names::dxButton7, QStringLiteral("Edit SA User prefs"), this, &SettingsForm::dxButton7Click);
  AddButton(bar, names::dxButton2, QStringLiteral("Apply settings"), this, &SettingsForm::ApplyRequested);
  return page;
}

QWidget* SettingsForm::BuildStoreUsersPage() {
  auto* page = Named(new QWidget, "StoreUsersPage");
  QVBoxLayout* layout = PageLayout(page);

  QGridLayout* whose =
      CaptionGrid(Section(layout, QStringLiteral("Whose mail is it, and what do users teach SpamAssassin?")));
  UserFromPathEdit = Named(new TByteLineEdit, names::UserFromPathEdit);
  // A placeholder is shown only while the field is empty and is not its value: an untouched field
  // is stored as an empty string, not as this example.
  UserFromPathEdit->setPlaceholderText(QStringLiteral("/var/vmail/%d/%u/Maildir"));
  UserFromPathEdit->setToolTip(QStringLiteral("A user's mail directory: %u the user, %d the domain; empty: nobody's"));
  AddCaptionedRow(whose, QStringLiteral("Mail directory of a user:"), UserFromPathEdit);
  // This box and the two folder lists below depend on the layout chosen on the Settings page.
  // StoreLayoutSelected enables them for Maildir only, so this page has to be built before the
  // constructor first calls it.
  LearnFromMovesBox =
      Named(new QCheckBox(QStringLiteral("Learn spam from moves into the junk folders, ham from moves out (Maildir).")),
            names::LearnFromMovesBox);
  // Spans both columns, as the text is too long for the field column and has no caption of its
  // own.
  whose->addWidget(LearnFromMovesBox, whose->rowCount(), 0, 1, 2);
  JunkFoldersEdit = Named(new TByteLineEdit, names::JunkFoldersEdit);
  JunkFoldersEdit->setToolTip(QStringLiteral("Maildir++ folder names, comma-separated"));
  AddCaptionedRow(whose, QStringLiteral("Junk folders:"), JunkFoldersEdit);
  TrashFoldersEdit = Named(new TByteLineEdit, names::TrashFoldersEdit);
  TrashFoldersEdit->setToolTip(QStringLiteral("Moves into these teach nothing"));
  AddCaptionedRow(whose, QStringLiteral("Trash folders:"), TrashFoldersEdit);

  QGridLayout* keeping = CaptionGrid(Section(layout, QStringLiteral("What should Norvane keep for undoing?")));
  // Zero means something different in each of these three rows, so each says so beside its field.
  // Whether 0 can be entered depends on the lowest value in the setting's table row.
  KeepOriginalsEdit = LimitedField(messages_, names::KeepOriginalsEdit, &TIniRec::KeepOriginals);
  KeepOriginalsEdit->setToolTip(QStringLiteral("The original of each changed or removed message, for a restore"));
  AddCaptionedRow(keeping, QStringLiteral("Keep originals for:"), KeepOriginalsEdit, QStringLiteral("days (0: none)."));
  KeepOriginalsMBEdit = LimitedField(messages_, names::KeepOriginalsMBEdit, &TIniRec::KeepOriginalsMB, 90);
  KeepOriginalsMBEdit->setToolTip(QStringLiteral("The oldest originals go first"));
  AddCaptionedRow(keeping, QStringLiteral("Kept originals up to:"), KeepOriginalsMBEdit,
                  QStringLiteral("MiB (0: no cap)."));
  HistoryDaysEdit = LimitedField(messages_, names::HistoryDaysEdit, &TIniRec::HistoryDays);
  HistoryDaysEdit->setToolTip(QStringLiteral("How long the ledger remembers a handled message"));
  AddCaptionedRow(keeping, QStringLiteral("Keep history for:"), HistoryDaysEdit, QStringLiteral("days (0: always)."));

  QGridLayout* running = CaptionGrid(Section(layout, QStringLiteral("And how should it run?")));
  CatchUpBox =
      Named(new QCheckBox(QStringLiteral("Catch up on messages that came while nothing watched.")), names::CatchUpBox);
  CatchUpBox->setToolTip(QStringLiteral("At the start, after an overflow and when the directory is back"));
  running->addWidget(CatchUpBox, running->rowCount(), 0, 1, 2);
  MetricsListenEdit = Named(new TByteLineEdit, names::MetricsListenEdit);
  // Fixed before the row is added, so that AddCaptionedRow keeps the remark right beside the field
  // and does not push it to the far edge.
  MetricsListenEdit->setFixedWidth(160);
  MetricsListenEdit->setToolTip(QStringLiteral("port, address:port or [address]:port; empty: none"));
  AddCaptionedRow(running, QStringLiteral("Metrics address:"), MetricsListenEdit,
                  QStringLiteral("a port alone: this computer only."));

  storeUsersNote_ = ApplyAtTheBottom(layout, names::StoreUsersApplyNote, names::StoreUsersApply, this);
  return page;
}

// This row is placed on another page, but the form still owns its spin box: SettingsToForm and
// FormToSettings copy it with the rest, so applying from any settings page stores it too.
QWidget* SettingsForm::BuildRecentLogLimit() {
  auto* row = Named(new QWidget, names::RecentLogLimit);
  auto* line = new QHBoxLayout(row);
  // The page that takes the row brings its own margins; a second set would shift the row out of
  // line.
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(6);
  JvSpinEdit3 = LimitedField(messages_, names::JvSpinEdit3, &TIniRec::MaxRecentLogItems);
  line->addWidget(new QLabel(QStringLiteral("Keep maximimum")));
  line->addWidget(JvSpinEdit3);
  line->addWidget(new QLabel(QStringLiteral("items in the recent activity log.")));
  limitNote_ = Note(names::RecentLogLimitNote, false);
  line->addWidget(limitNote_);
  return row;
}

}  // namespace norvane
