#pragma once

// "Not spam: restore" on the activity grid: the context menu of a row whose original is kept gives
// that message back (the same restore as norvane --restore), and a label says how much is kept.

#include <QObject>
#include <QTimer>
#include <string>

#include "processing/loop/engine.h"
#include "settings/ini_rec.h"
#include "settings/runtime_paths.h"
#include "settings/user_messages.h"

class QAction;
class QLabel;
class QTableView;

namespace norvane {

// Attached to the grid for its life (its parent). The restore's outcome is said through messages.
// Main thread.
class TActivityRestore final : public QObject {
  Q_OBJECT

 public:
  TActivityRestore(Engine& engine, const TIniRec& settings, const RuntimePaths& paths, UserMessages& messages,
                   QTableView* grid, int pathColumn);

  // "Kept originals: <size>", read again every minute and after a restore.
  QLabel* keptLabel() const { return kept_; }
  // The menu's item for the grid's row: enabled only when its original is kept and not restored.
  QAction* actionFor(int row);
  void refreshKept();

 private:
  std::string pathAt(int row) const;
  void restore(const std::string& path);

  Engine& engine_;
  const TIniRec& settings_;
  const RuntimePaths& paths_;
  UserMessages& messages_;
  QTableView* grid_;
  const int pathColumn_;
  QAction* restore_;
  QLabel* kept_;
  QTimer refreshTimer_;
};

}  // namespace norvane
