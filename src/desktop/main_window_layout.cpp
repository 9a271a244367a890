// The window's bands, pages and tray menu: how TMain is put together.
#include <QAction>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "desktop/activity_restore.h"
#include "desktop/artwork.h"
#include "desktop/grid_look.h"
#include "desktop/controls/gauge.h"
#include "desktop/controls/gpanel.h"
#include "desktop/main_window.h"
#include "desktop/object_names.h"
#include "desktop/tray_icon.h"

#include "desktop/controls/nav_image.h"
#include "desktop/controls/status_led.h"
#include "desktop/pages/history_model.h"
#include "desktop/pages/history_view.h"
#include "desktop/pages/settings_form.h"

namespace norvane {

namespace {

const QColor SkyBlue(166, 202, 240);
const QColor White(255, 255, 255);
constexpr QSize WindowSize(780, 580);
// Beside the two bands the centre keeps what is left: at the smallest window, 780 - 137 - 25 = 618
// wide and 580 - 81 - 30 = 469 high. A wider band takes its room from the pages.
constexpr int HeaderHeight = 81;
constexpr int LeftBandWidth = 137;
constexpr int RightBandWidth = 25;
constexpr int BottomBandHeight = 30;
constexpr QSize LogoSize(128, 128);
constexpr QPoint LogoAt(4, 6);  // in window co-ordinates; the logo spans the header and the left band
constexpr int GridRowHeight = 21;
// Index of the column that gets the middle-shortening delegate. The activity restore is given the
// same index, so both move together if the model's columns change.
constexpr int ActivityPathColumn = 1;

// Qt takes the first family of the list that is installed, so the order of the names is the order
// of preference.
QFont Face(const QStringList& families, int points, bool bold = false) {
  QFont font;
  font.setFamilies(families);
  font.setPointSize(points);
  font.setBold(bold);
  return font;
}

// The faces the window was drawn for, then the nearest installed ones.
QFont WindowFont() { return Face({"MS Sans Serif", "Liberation Sans", "DejaVu Sans"}, 8); }
QFont TitleFont() { return Face({"Arial", "Liberation Sans", "DejaVu Sans"}, 16, true); }
QFont GridFont() { return Face({"Tahoma", "DejaVu Sans", "Liberation Sans"}, 8); }

// Works on its own copy, so a caller can pass font() or GridFont() and keep the original weight.
QFont Bold(QFont font) {
  font.setBold(true);
  return font;
}

// A panel in one plain colour: equal colours draw no run.
TGPanel* PlainPanel(const char* name, const QColor& colour) {
  // The panel is made without a parent. Until a layout or a central widget adopts it, the caller
  // holds it.
  auto* panel = new TGPanel;
  panel->setObjectName(QLatin1String(name));
  panel->SetBevelOuter(TGPanel::Bevel::None);
  panel->SetColor(colour);
  panel->SetColor_1(colour);
  panel->SetColor_2(colour);
  return panel;
}

// A side band: sky blue at the top to white at the bottom.
TGPanel* SideBand(const char* name, int width) {
  // Starts as a plain panel and changes just the second run colour, which is what turns the even
  // fill into a run. The run then has to be set to vertical.
  auto* band = PlainPanel(name, SkyBlue);
  band->SetColor_2(White);
  band->SetHorizontal(false);
  band->setFixedWidth(width);
  return band;
}

// With a parent the picture is placed by hand with move(); without one it is meant for a layout.
QLabel* Picture(const char* name, const QString& resource, QSize size, QWidget* parent = nullptr) {
  LoadArtwork();
  auto* picture = new QLabel(parent);
  picture->setObjectName(QLatin1String(name));
  picture->setPixmap(QIcon(resource).pixmap(size));
  // QIcon may hand back a pixmap smaller than asked for, so the label's size is fixed on its own
  // and the layout does not depend on the artwork.
  picture->setFixedSize(size);
  picture->setAttribute(Qt::WA_TranslucentBackground);
  return picture;
}

QLabel* Label(const char* name, const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName(QLatin1String(name));
  return label;
}

QPushButton* Button(const char* name, const QString& caption, const QString& hint) {
  auto* button = new QPushButton(caption);
  button->setObjectName(QLatin1String(name));
  button->setToolTip(hint);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// The look both grids share: a bold sky-blue header row, silver lines, no row header, read only.
QTableView* Grid(const char* name, QAbstractItemModel* model, std::initializer_list<int> widths) {
  // The view does not sit on the given model but on a tooltip proxy, which is a child of the grid
  // and goes with it. The given model stays the caller's. Code that needs the grid's model, for
  // its signals or its indexes, gets the proxy from grid->model().
  auto* grid = new QTableView;
  grid->setObjectName(QLatin1String(name));
  auto* tips = new TCellTips(grid);
  tips->setSourceModel(model);
  grid->setModel(tips);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  grid->setFont(GridFont());
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Rows have a fixed height with room for one line, so a wrapped text would lose its later lines.
  grid->setWordWrap(false);
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->verticalHeader()->setDefaultSectionSize(GridRowHeight);
  QHeaderView* header = grid->horizontalHeader();
  header->setFont(Bold(GridFont()));
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setFixedHeight(GridRowHeight);
  // The widths go to the columns from the left: {465, 130} sets column 0 to 465 and column 1 to
  // 130. An empty list leaves the header's default widths. This must follow setModel, because a
  // header without a model has no sections to resize.
  int column = 0;
  for (int width : widths) header->resizeSection(column++, width);
  grid->setStyleSheet(
      QStringLiteral("QTableView { gridline-color: silver; background: white; border: 1px solid silver; }"
                     "QHeaderView::section { background: rgb(166,202,240); color: black; border: none;"
                     " border-right: 1px solid silver; border-bottom: 1px solid silver; padding-left: 3px; }"));
  return grid;
}

}  // namespace

// CustomizeWindowHint shows just the buttons named here, and minimise is left out: TrayChanged
// adds it when there is no tray. The order of the body matters: the Build methods create the
// widgets that ShowState and ShowStatistics write to, so those two run last. BuildActivityPage
// already reads the settings record, which must therefore be loaded before the window is made.
TMain::TMain(Engine& engine, TIniRec& settings, const RuntimePaths& paths, UserMessages& messages,
             WindowDialogs& dialogs, TrayHost tray, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      engine_(engine),
      settings_(settings),
      paths_(paths),
      messages_(messages),
      dialogs_(dialogs) {
  setObjectName(QLatin1String(names::Main));
  setWindowTitle(QStringLiteral("Norvane"));
  setWindowIcon(ArtworkIcon());
  setFont(WindowFont());
  QPalette colours = palette();
  colours.setColor(QPalette::Window, SkyBlue);
  setPalette(colours);
  setAutoFillBackground(true);
  // The starting size is also the minimum, so the user can enlarge the window but not shrink it
  // below the drawn layout.
  resize(WindowSize);
  setMinimumSize(WindowSize);

  // The widgets below are made without parents; the layouts hand them to body, and
  // setCentralWidget hands body to the window. The stretch of 1 on the middle row, and on the
  // centre within it, gives extra height and width to the pages while header and bands keep their
  // fixed measures.
  auto* body = new QWidget;
  auto* outer = new QVBoxLayout(body);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(BuildHeader());
  auto* middle = new QHBoxLayout;
  middle->setSpacing(0);
  middle->addWidget(BuildLeftBand());
  middle->addWidget(BuildCentre(), 1);
  middle->addWidget(SideBand(names::GPanel4, RightBandWidth));
  outer->addLayout(middle, 1);
  outer->addWidget(BuildBottomBand());
  setCentralWidget(body);
  BuildTrayMenu(std::move(tray));

  // Exit requests this stop, and its stopped signal goes straight on as ExitRequested, so the
  // program ends when the stop is through and not at the click.
  exitStop_ = new EngineStop(engine_, this);
  connect(exitStop_, &EngineStop::stopped, this, &TMain::ExitRequested);
  // One signal refreshes both halves, so the lamp, the button's caption, the status line, the
  // counters and the meter are drawn from the same state of the engine.
  connect(&engine_, &Engine::facesChanged, this, [this] {
    ShowState();
    ShowStatistics();
  });
  // A warning stays on the status line until the engine's state says something newer.
  connect(&engine_, &Engine::warning, this, [this](const std::string& text) { engine_.setStatusLine(text); });
  // Queued: the report's box must never open inside a pass of the processing loop.
  connect(
      &engine_, &Engine::processingError, this, [this](const std::string& text) { ReportError(text); },
      Qt::QueuedConnection);
  // The signals tell of later changes; these calls show the state the engine is in already.
  ShowState();
  ShowStatistics();
}

// The header cuts the logo off at its lower edge. The logo runs from y 6 to 134 and the header is
// 81 high, so 75 pixel rows show here and BuildLeftBand draws the other 53.
QWidget* TMain::BuildHeader() {
  auto* header = PlainPanel(names::GPanel1, SkyBlue);
  header->setFixedHeight(HeaderHeight);
  auto* logo = Picture(names::Image3, QStringLiteral(":/artwork/logo.svg"), LogoSize, header);
  logo->move(LogoAt);

  JvLabel2 = Label(names::JvLabel2, QStringLiteral("Status overview"));
  JvLabel2->setFont(TitleFont());
  auto* navigation = PlainPanel(names::GPanel23, SkyBlue);
  auto* pictures = new QHBoxLayout(navigation);
  pictures->setContentsMargins(0, 0, 0, 0);
  pictures->setSpacing(6);
  // The order of this table is the order of the pictures on screen and is free to differ from the
  // Page enum, because each click handler names its page itself. Activity, for one, stands second
  // here but has page index 3.
  const struct {
    const char* name;
    const char* picture;
    const char* hint;
    void (TMain::*click)();
  } items[] = {
      {names::JvImage1, "nav_status", "Status overview", &TMain::JvImage1Click},
      {names::JvImage4, "nav_activity", "Recent activity log", &TMain::JvImage4Click},
      {names::JvImage5, "nav_history", "Messages over time", &TMain::JvImage5Click},
      {names::JvImage2, "nav_settings", "Program settings", &TMain::JvImage2Click},
      {names::JvImage3, "nav_spamassassin", "Spam Assassin settings", &TMain::JvImage3Click},
      {names::JvImage6, "nav_store_users", "Mail users, learning and keeping", &TMain::JvImage6Click},
  };
  for (const auto& item : items) {
    // One stem gives two resources: "nav_status" becomes :/artwork/nav_status.svg and
    // :/artwork/nav_status_hover.svg. A new entry needs both pictures.
    const QString stem = QStringLiteral(":/artwork/") + QLatin1String(item.picture);
    auto* image = new TNavImage(stem + ".svg", stem + "_hover.svg", QLatin1String(item.hint));
    image->setObjectName(QLatin1String(item.name));
    connect(image, &TNavImage::clicked, this, item.click);
    pictures->addWidget(image);
  }

  // The tray menu, "Exit" with it, also where no tray is.
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  // popupMenu1_ is still null while the header is built, since BuildTrayMenu runs later, so the
  // lambda reads the member at the click and must not capture the pointer's value now. The signal
  // gives a point within the header, while popup wants one on the screen.
  connect(header, &QWidget::customContextMenuRequested, this,
          [this, header](const QPoint& at) { popupMenu1_->popup(header->mapToGlobal(at)); });

  auto* row = new QHBoxLayout(header);
  // The title starts at 137 + 10 = 147, clear of the logo, which ends at 4 + 128 = 132. The right
  // margin ends the pictures where the right band begins.
  row->setContentsMargins(LeftBandWidth + 10, 0, RightBandWidth, 0);
  row->addWidget(JvLabel2, 0, Qt::AlignVCenter);
  row->addStretch(1);
  row->addWidget(navigation, 0, Qt::AlignVCenter);
  return header;
}

QWidget* TMain::BuildLeftBand() {
  TGPanel* band = SideBand(names::GPanel3, LeftBandWidth);
  // The rest of the header's logo: the same picture, its top above the band's edge.
  auto* logo = Picture(names::Image2, QStringLiteral(":/artwork/logo.svg"), LogoSize, band);
  // The header's position moved up by the header's height: (4, 6) becomes (4, -75), so the two
  // halves meet without a seam. Both copies must keep the same size and left edge.
  logo->move(LogoAt - QPoint(0, HeaderHeight));
  // How far the logo reaches into this band: 6 + 128 - 81 = 53. The column below starts 12 further
  // down, at 65, so the gauge never lies over the picture.
  const int logoBottom = LogoAt.y() + LogoSize.height() - HeaderHeight;

  Gauge1 = new TGauge;
  Gauge1->setObjectName(QLatin1String(names::Gauge1));
  Gauge1->setOrientation(Qt::Vertical);
  Gauge1->setRange(0, 100);
  Gauge1->setValue(0);
  Gauge1->setFixedWidth(44);
  auto* caption = Label(names::JvLabel30, QStringLiteral("Spam meter"));
  caption->setFont(Bold(font()));
  // The caption is a start value; ShowState switches it between "Start monitor" and "Stop
  // monitor". The fixed width keeps the button from changing size with it.
  dxButton8 =
      Button(names::dxButton8, QStringLiteral("Start monitor"), QStringLiteral("Start and stop of the file monitor."));
  dxButton8->setFixedWidth(LeftBandWidth - 20);
  connect(dxButton8, &QPushButton::clicked, this, &TMain::dxButton8Click);

  auto* column = new QVBoxLayout(band);
  column->setContentsMargins(0, logoBottom + 12, 0, 12);
  column->setSpacing(6);
  // Aligned across but not along the column, and the one entry with a stretch: the gauge grows
  // with the window's height while the caption and the button stay at the bottom.
  column->addWidget(Gauge1, 1, Qt::AlignHCenter);
  column->addWidget(caption, 0, Qt::AlignHCenter);
  column->addSpacing(24);
  column->addWidget(dxButton8, 0, Qt::AlignHCenter);
  return band;
}

QWidget* TMain::BuildBottomBand() {
  auto* band = PlainPanel(names::GPanel2, White);
  band->setFixedHeight(BottomBandHeight);
  auto* name = Picture(names::Image1, QStringLiteral(":/artwork/product_name.svg"), QSize(137, 20));
  // Holds the bare name until SettingsToForm writes the version into it.
  JvLabel1 = Label(names::JvLabel1, QStringLiteral("Norvane"));
  JvLabel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* lamp = PlainPanel(names::GPanel6, White);
  // The size must be fixed before lamp->rect() is read below. The lamp has no layout, so the LED
  // keeps the geometry it is given once.
  lamp->setFixedSize(BottomBandHeight, BottomBandHeight);
  JvTransLED1 = new TStatusLed(lamp);
  JvTransLED1->setObjectName(QLatin1String(names::JvTransLED1));
  JvTransLED1->setGeometry(lamp->rect());

  auto* row = new QHBoxLayout(band);
  row->setContentsMargins(4, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(name, 0, Qt::AlignVCenter);
  row->addWidget(JvLabel1, 1);
  row->addWidget(lamp);
  return band;
}

QWidget* TMain::BuildCentre() {
  auto* centre = new QFrame;
  centre->setObjectName(QLatin1String(names::GPanel5));
  centre->setFrameStyle(QFrame::Box | QFrame::Plain);
  centre->setLineWidth(1);
  QPalette colours = centre->palette();
  colours.setColor(QPalette::Window, White);
  centre->setPalette(colours);
  centre->setAutoFillBackground(true);

  JvPageControl1 = new QStackedWidget;
  JvPageControl1->setObjectName(QLatin1String(names::JvPageControl1));
  // The order of the addWidget calls is the page index: ShowPage and PageWidget pass a Page value
  // straight to the stack. Status, Settings, SpamAssassin, Activity, History and StoreUsers must
  // go in as 0 to 5, as the enum numbers them; a page put in between shifts those after it.
  JvPageControl1->addWidget(BuildStatusPage());
  // Made before its three pages are added. The stack becomes the parent of those page widgets,
  // while form_ keeps the object that fills and reads them.
  form_ = std::make_unique<SettingsForm>(messages_, pageDialogs_);
  connect(form_.get(), &SettingsForm::ApplyRequested, this, &TMain::dxButton1Click);
  form_->SettingsPage()->setObjectName(QLatin1String(names::TabSheet2));
  form_->SpamAssassinPage()->setObjectName(QLatin1String(names::TabSheet3));
  form_->StoreUsersPage()->setObjectName(QLatin1String(names::TabSheet6));
  JvPageControl1->addWidget(form_->SettingsPage());
  JvPageControl1->addWidget(form_->SpamAssassinPage());
  JvPageControl1->addWidget(BuildActivityPage());
  JvPageControl1->addWidget(BuildHistoryPage());
  JvPageControl1->addWidget(form_->StoreUsersPage());
  // Possible only now, as BuildActivityPage creates the bar. That method has already put the kept
  // label at index 0, so the bar reads: limit, kept label, gap, "Clear screen".
  activityTopBar_->insertWidget(0, form_->RecentLogLimit());

  auto* fill = new QVBoxLayout(centre);
  fill->setContentsMargins(1, 1, 1, 1);
  fill->addWidget(JvPageControl1);
  return centre;
}

QWidget* TMain::BuildStatusPage() {
  auto* page = new QWidget;
  page->setObjectName(QLatin1String(names::TabSheet1));
  QPalette text = page->palette();
  text.setColor(QPalette::WindowText, Qt::black);
  page->setPalette(text);

  auto* counters = new QGridLayout;
  counters->setHorizontalSpacing(12);
  counters->setVerticalSpacing(3);
  // The rows must stand in the order of the values array in ShowStatistics, which fills
  // counterLabels_ by index: processed, skipped, spam, non spam, ignored. A sixth row would also
  // need a larger counterLabels_.
  const struct {
    const char* caption;
    const char* name;
  } rows[] = {
      {"Processed messages:", names::ProcessedCount}, {"Skipped messages:", names::SkippedCount}, {"Spam messages:", names::SpamCount},
      {"Non spam messages:", names::NonSpamCount},    {"Ignored messages:", names::IgnoredCount},
  };
  int row = 0;
  for (const auto& item : rows) {
    counters->addWidget(new QLabel(QLatin1String(item.caption)), row, 0);
    counterLabels_[row] = Label(item.name, QStringLiteral("0"));
    counterLabels_[row]->setFont(Bold(font()));
    counters->addWidget(counterLabels_[row], row, 1);
    ++row;
  }
  // After the loop row is 5, the first free line of the grid, so the last result follows the
  // counters.
  counters->addWidget(new QLabel(QStringLiteral("Last result:")), row, 0);
  JvLabel13 = Label(names::JvLabel13, QString());
  // Ignored takes the text's width out of the layout: a long result is cut at the label's edge and
  // does not force the window wider. ShowState puts the whole text in the tip.
  JvLabel13->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  counters->addWidget(JvLabel13, row, 1);
  counters->setColumnStretch(1, 1);

  // The 465 for the path is overruled by the stretch mode set below; the 130 is where the status
  // column starts before KeepColumnFitting widens it.
  auto* queue = Grid(names::AdvStringGrid1, &engine_.queue(), {465, 130});
  // The user may drag the columns into another order. The calls below go by logical index, so
  // stretching stays with the path and fitting with the status wherever they stand.
  queue->horizontalHeader()->setSectionsMovable(true);
  // The path takes what the status leaves, whatever the window's size and the scroll bar take.
  queue->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  KeepColumnFitting(queue, 1);

  auto* import = Button(names::dxButton6, QStringLiteral("Import (test) files"), QString());
  connect(import, &QPushButton::clicked, this, &TMain::dxButton6Click);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(import);

  // The status line sits in a bar of its own along the page's bottom.
  auto* bar = PlainPanel(names::GPanel7, SkyBlue);
  bar->setFixedHeight(24);
  JvLabel29 = Label(names::JvLabel29, QStringLiteral("Idle."));
  JvLabel29->setFont(Bold(font()));
  // As with the last result, a long status line must not set the window's least width.
  JvLabel29->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(8, 0, 8, 0);
  barRow->addWidget(JvLabel29);

  // Two nested columns: the outer one has no margins, so that the status bar runs from edge to
  // edge, and the inner one insets the rest of the page.
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(8, 10, 8, 0);
  body->setSpacing(8);
  body->addLayout(counters);
  body->addWidget(queue, 1);
  body->addLayout(buttons);
  column->addLayout(body, 1);
  column->addWidget(bar);
  return page;
}

QWidget* TMain::BuildActivityPage() {
  auto* page = new QWidget;
  page->setObjectName(QLatin1String(names::TabSheet4));
  auto* clear = Button(names::ClearScreen, QStringLiteral("Clear screen"), QStringLiteral("Clear recent activity screen"));
  connect(clear, &QPushButton::clicked, this, &TMain::ClearScreenClick);
  activityTopBar_ = new QHBoxLayout;
  activityTopBar_->addStretch(1);
  activityTopBar_->addWidget(clear);

  activityGrid_ = Grid(names::ActivityGrid, &engine_.activity(), {});
  // A view does not take ownership of its delegate, so the grid is made its parent to free it.
  activityGrid_->setItemDelegateForColumn(ActivityPathColumn, new TMiddleElision(activityGrid_));
  QHeaderView* header = activityGrid_->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(true);  // the grid fills a larger window
  // Hiding does not change header->count(), so the saved widths below cover the User column even
  // while it is hidden.
  ShowUserColumn();
  // Widths saved before the User column came still fit the columns before it.
  auto widths = ParseColumnWidths(settings_.ActivityColumns, header->count());
  // The text must hold exactly as many widths as asked for, hence the second try with the smaller
  // count. The loop then sets just those columns and leaves User at its default width.
  if (!widths) widths = ParseColumnWidths(settings_.ActivityColumns, ActivityLog::kUserColumn);
  if (widths) {
    for (int column = 0; column < static_cast<int>(widths->size()); ++column)
      header->resizeSection(column, (*widths)[column]);
  } else {
    // An empty record is what lets SizeActivityColumns fit the columns to their contents. A text
    // that fits neither count is dropped here, or it would block that sizing without giving any
    // widths.
    settings_.ActivityColumns.clear();
  }
  // Connected after the saved widths are set; earlier, the first resize would write a
  // half-restored set back into the record. Sizing by the window later on is kept out by
  // sizingColumns_ instead.
  connect(header, &QHeaderView::sectionResized, this, &TMain::ActivityColumnResized);
  auto* restore = new TActivityRestore(engine_, settings_, paths_, messages_, activityGrid_, ActivityPathColumn);
  activityTopBar_->insertWidget(0, restore->keptLabel());
  // Queued: the view takes the new rows in first.
  connect(activityGrid_->model(), &QAbstractItemModel::rowsInserted, this, &TMain::SizeActivityColumns,
          Qt::QueuedConnection);
  connect(activityGrid_->model(), &QAbstractItemModel::modelReset, this, &TMain::SizeActivityColumns,
          Qt::QueuedConnection);
  // Fits the columns to the rows already there. It returns at once when saved widths were taken,
  // as do the queued calls once the user has set a width.
  SizeActivityColumns();

  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(8, 10, 8, 8);
  column->setSpacing(8);
  column->addLayout(activityTopBar_);
  column->addWidget(activityGrid_, 1);
  return page;
}

QWidget* TMain::BuildHistoryPage() {
  // The clock is passed in as a function giving milliseconds since the epoch, so the model asks
  // for the time when it needs it and not once here.
  history_ = new HistoryModel(engine_.book().ledger(), [] { return QDateTime::currentMSecsSinceEpoch(); }, this);
  // A handled message and a learned one both update the history. Guarded keeps an exception from
  // passing back through the signal into the engine, and the window as context ends the connection
  // with it, since the engine lives longer.
  connect(&engine_, &Engine::messageProcessed, this, [this] { Guarded([this] { history_->messageHandled(); }); });
  connect(&engine_.learning(), &Learning::learned, this, [this] { Guarded([this] { history_->messageHandled(); }); });
  // The spam meter's colours: its bar for spam, the sky blue it stands on for ham.
  auto* page = new HistoryView(*history_, TGauge::FillColour(), SkyBlue);
  page->setObjectName(QLatin1String(names::TabSheet5));
  // If the reload raises, the error is reported and the page is still returned, so the pages after
  // it keep their index.
  Guarded([this] { history_->reload(); });
  return page;
}

// Builds the menu first and then the icon that shows it. The header's right click opens the same
// menu, so it serves without a tray as well.
void TMain::BuildTrayMenu(TrayHost tray) {
  popupMenu1_ = new QMenu(this);
  popupMenu1_->setObjectName(QLatin1String(names::PopupMenu1));
  const struct {
    const char* name;
    const char* caption;
    void (TMain::*click)();
  } items[] = {
      {names::Show1, "&Show", &TMain::Show1Click},
      {names::Hide1, "&Hide", &TMain::Hide1Click},
      {names::Settings1, "&Settings", &TMain::Settings1Click},
      {names::About1, "&About", &TMain::About1Click},
      {names::Stopservice1, "&Exit", &TMain::Stopservice1Click},
  };
  for (const auto& item : items) {
    QAction* action = popupMenu1_->addAction(QLatin1String(item.caption));
    action->setObjectName(QLatin1String(item.name));
    connect(action, &QAction::triggered, this, item.click);
    // Show is the menu's default entry, which Qt marks in the menu. Comparing the handlers spares
    // the table a column for the two special entries.
    if (item.click == &TMain::Show1Click) popupMenu1_->setDefaultAction(action);
    // Kept because FormCreate sets this entry's caption again.
    if (item.click == &TMain::Stopservice1Click) Stopservice1 = action;
  }
  KestTray1 = new TKestTray(this, std::move(tray));
  KestTray1->SetPopupMenu(popupMenu1_);
  // When the tray goes, the minimise button is added before the hidden window is brought back, so
  // the window returns with a way to be put on the task bar.
  connect(KestTray1, &TKestTray::PresenceChanged, this, [this](bool present) {
    TrayChanged(present);
    if (!present) TrayGone();
  });
  // PresenceChanged reports later changes, so the window's buttons are set here for the tray as it
  // is now.
  TrayChanged(KestTray1->Present());
}

}  // namespace norvane
