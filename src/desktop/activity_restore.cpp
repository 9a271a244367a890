/*
 * Offers and carries out the restore of a message from the grid's context menu, and shows how much
 * the kept originals take. A right click finds the row, actionFor looks its path up in the ledger
 * and sets up the one shared action, and triggering that action runs restore. The label is
 * refreshed by a timer and after each restore attempt.
 */
#include "desktop/activity_restore.h"

#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QTableView>

#include "processing/originals/originals_store.h"
#include "processing/restore/restore_original.h"
#include "tools/norvane_error.h"

namespace norvane {

TActivityRestore::TActivityRestore(Engine& engine, const TIniRec& settings, const RuntimePaths& paths,
                                   UserMessages& messages, QTableView* grid, int pathColumn)
    : QObject(grid),
      engine_(engine),
      settings_(settings),
      paths_(paths),
      messages_(messages),
      grid_(grid),
      pathColumn_(pathColumn),
      restore_(new QAction(QStringLiteral("Not spam: restore"), this)),
      kept_(new QLabel) {
  kept_->setObjectName(QStringLiteral("KeptOriginals"));
  restore_->setObjectName(QStringLiteral("RestoreOriginal"));
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex index = grid_->indexAt(at);
    if (!index.isValid()) return;
    QMenu menu;
    // The menu does not own an action added this way, so restore_ outlives it and serves the next
    // one.
    menu.addAction(actionFor(index.row()));
    menu.exec(grid_->viewport()->mapToGlobal(at));
  });
  // The path comes from the action, not from the row: rows may have moved while the menu was open.
  connect(restore_, &QAction::triggered, this, [this] { restore(restore_->data().toString().toStdString()); });
  // The folder is read once a minute, not per message: it may hold many thousand files.
  refreshTimer_.setInterval(60'000);
  connect(&refreshTimer_, &QTimer::timeout, this, &TActivityRestore::refreshKept);
  refreshTimer_.start();
  // Fills the label now; the timer's first tick is a minute away.
  refreshKept();
}

std::string TActivityRestore::pathAt(int row) const {
  return grid_->model()->index(row, pathColumn_).data().toString().toStdString();
}

QAction* TActivityRestore::actionFor(int row) {
  const std::string path = pathAt(row);
  bool restorable = false;
  try {
    const std::optional<LedgerRow> found = engine_.book().ledger().rowByPath(path);
    // The order matters: found is tested before it is read, and the store is asked only about a
    // message that was acted on.
    restorable = found && found->entry.path == path && ActedOn(*found) &&
                 OriginalsStore(paths_.StateDirectory()).holds(KeptKey(found->entry.handled));
  } catch (const NorvaneError&) {
    // A ledger that cannot be read has nothing to offer.
  }
  restore_->setData(QString::fromStdString(path));
  restore_->setEnabled(restorable);
  return restore_;
}

void TActivityRestore::restore(const std::string& path) {
  try {
    const RestoreResult result = RestoreOriginal(engine_.book().ledger(), OriginalsStore(paths_.StateDirectory()),
                                                 settings_, path, QDateTime::currentMSecsSinceEpoch());
    // A restore that was not done can also come back as a result, with its reason in text, without
    // raising.
    result.done ? messages_.showMessage(result.text) : messages_.showError(result.text);
  } catch (const NorvaneError& error) {
    messages_.showError(error.what());
  }
  refreshKept();
}

void TActivityRestore::refreshKept() {
  const std::int64_t bytes = engine_.book().keptOriginalsBytes();
  kept_->setText(QStringLiteral("Kept originals: ") + QLocale::system().formattedDataSize(bytes));
}

}  // namespace norvane
