#include "monitor/dir_monitor.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <exception>

#include "monitor/change_dispatcher.h"
#include "monitor/inotify_reader.h"
#include "monitor/notify_filter.h"
#include "monitor/watch_tree.h"
#include "tools/norvane_error.h"
#include "tools/unique_fd.h"

namespace norvane {

// One activation: the inotify instance and what reads and interprets it.
// A QObject so that one stopped from inside a handler can be deleted once that handler is done.
class TDirMonitor::Session : public QObject {
 public:
  Session(UniqueFd inotify, std::uint32_t mask, TFilter filter, bool watchSubtree, const std::string& directory,
          TDirMonitor& owner)
      : inotify_(std::move(inotify)),
        tree_(inotify_.get(), directory, mask),
        dispatcher_(
            tree_, filter, watchSubtree, directory,
            [&owner](TAction action, const std::string& name) { owner.Report(action, name); },
            [&owner](const std::string& text) { owner.Warn(text); }),
        reader_(inotify_.get(), dispatcher_) {
    dispatcher_.OnOverflow([&owner] { owner.EmitGuarded([&owner] { emit owner.Overflowed(); }); });
    dispatcher_.OnRootGone([&owner] { owner.EmitGuarded([&owner] { emit owner.RootGone(); }); });
  }

  bool WatchInitialTree() { return dispatcher_.WatchInitialTree(); }
  // Nothing more is read or reported; the descriptor closes with the session, so no number
  // can be reused while a dispatch on the stack might still use it.
  void Stop() {
    reader_.Stop();
    dispatcher_.Stop();
  }

 private:
  UniqueFd inotify_;
  WatchTree tree_;
  ChangeDispatcher dispatcher_;
  TProcessMonitor reader_;
};

TDirMonitor::TDirMonitor(QObject* parent) : QObject(parent) {}

TDirMonitor::~TDirMonitor() {
  if (FSession) FSession->Stop();
}

void TDirMonitor::setActive(bool Value) {
  if (Value == Active()) return;
  if (Value) {
    Activate();
  } else {
    Deactivate();
  }
}

void TDirMonitor::Activate() {
  // Only a check: the watches open the directory again each time they need it.
  const UniqueFd directory(::open(FDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) throw NorvaneError("No se ha encontrado el directorio");
  UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify.valid()) throw NorvaneError("Error en \"CreateIoCompletionPort\"");
  if (BuildNotifyFilter(FFilterNotification) == 0) throw NorvaneError("Error en \"ReadDirectoryChanges\"");
  auto session = std::make_unique<Session>(std::move(inotify), WatchMask(FFilterNotification, FWatchSubtree),
                                           FFilterNotification, FWatchSubtree, FDirectory, *this);
  if (!session->WatchInitialTree()) throw NorvaneError("Error en \"ReadDirectoryChanges\"");
  FSession = std::move(session);
}

void TDirMonitor::Deactivate() {
  std::unique_ptr<Session> session = std::move(FSession);
  session->Stop();
  if (FEmitting > 0) {
    session->setParent(this);
    session.release()->deleteLater();
  }
}

template <typename EmitSignal>
std::optional<std::string> TDirMonitor::EmitGuarded(EmitSignal emitSignal) {
  std::optional<std::string> failure;
  ++FEmitting;
  try {
    emitSignal();
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unknown error";
  }
  --FEmitting;
  return failure;
}

void TDirMonitor::Report(TAction Action, const std::string& FileName) {
  if (!FFilterAction.contains(Action)) return;
  if (auto failure = EmitGuarded([&] { emit OnChange(this, Action, FileName); })) {
    Warn("A change handler failed on \"" + FileName + "\": " + *failure);
  }
}

void TDirMonitor::Warn(const std::string& text) {
  ::sd_journal_print(LOG_WARNING, "%s", text.c_str());
  if (auto failure = EmitGuarded([&] { emit Warning(text); })) {
    ::sd_journal_print(LOG_WARNING, "A warning handler failed: %s", failure->c_str());
  }
}

}  // namespace norvane
