#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "monitor/monitor_types.h"

namespace norvane {

// Reports the changes in one directory, or in the whole tree under it, through OnChange: one
// call per change that passes FilterNotification and FilterAction, in the order they happened,
// with the name relative to Directory ("sub/dir/x.msg"), never empty. Files that appear in a
// directory made (or moved in) after activation are reported as added, once each, even when they
// came before the directory's watch. Symbolic links are never followed below Directory.
// Directory, WatchSubtree and FilterNotification count from the next activation; FilterAction
// from the next change. Main thread only; OnChange and Warning are emitted on it.
class TDirMonitor : public QObject {
  Q_OBJECT

 public:
  explicit TDirMonitor(QObject* parent = nullptr);
  ~TDirMonitor() override;  // releases everything, active or not

  const std::string& Directory() const { return FDirectory; }
  void setDirectory(std::string Directory) { FDirectory = std::move(Directory); }
  bool WatchSubtree() const { return FWatchSubtree; }
  void setWatchSubtree(bool WatchSubtree) { FWatchSubtree = WatchSubtree; }
  TFilter FilterNotification() const { return FFilterNotification; }
  void setFilterNotification(TFilter Filter) { FFilterNotification = Filter; }
  TActionFilter FilterAction() const { return FFilterAction; }
  void setFilterAction(TActionFilter Filter) { FFilterAction = Filter; }

  bool Active() const { return FSession != nullptr; }
  // True on an inactive monitor starts watching, False on an active one stops it (also from
  // inside OnChange); the current state again does nothing. Raises NorvaneError when watching
  // cannot start: "No se ha encontrado el directorio" (missing, not a directory, unreadable),
  // "Error en \"CreateIoCompletionPort\"" (no inotify instance), "Error en \"ReadDirectoryChanges\""
  // (the directory's watch cannot be placed, or FilterNotification is empty); Active stays False
  // and nothing stays open.
  void setActive(bool Value);

 signals:
  void OnChange(norvane::TDirMonitor* sender, norvane::TAction Action, const std::string& FileName);
  // Changes went unreported (queue overflow, an unwatchable directory, a handler that raised);
  // also written to the journal.
  void Warning(const std::string& text);
  // The kernel's queue overflowed (after the Warning): changes may have gone unreported.
  void Overflowed();
  // The watched directory's own watch ended (deleted or unmounted, after the Warning): nothing
  // more is reported, even once a directory is back under that name.
  void RootGone();

 private:
  class Session;

  void Activate();
  void Deactivate();
  void Report(TAction Action, const std::string& FileName);
  void Warn(const std::string& text);
  // Emits through emitSignal; a handler's error comes back as its text instead of escaping
  // into the event loop.
  template <typename EmitSignal>
  std::optional<std::string> EmitGuarded(EmitSignal emitSignal);

  std::string FDirectory = "/";
  bool FWatchSubtree = false;
  TFilter FFilterNotification{nfFILE_NAME};
  TActionFilter FFilterAction = TActionFilter::all();
  std::unique_ptr<Session> FSession;
  int FEmitting = 0;  // handlers running: a session stopped now is still on the stack
};

}  // namespace norvane
