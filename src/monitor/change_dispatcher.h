#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "monitor/inotify_event.h"
#include "monitor/monitor_types.h"
#include "monitor/watch_tree.h"

namespace norvane {

// Turns batches of inotify events into change reports, in the kernel's order: pairs the two
// halves of a move, follows directories coming and going when the subtree is watched, and
// announces what a new directory already held before its watch existed, each name once.
// Main thread. Nothing raises; trouble worth an administrator's eye goes to warn.
class ChangeDispatcher {
 public:
  using Report = std::function<void(TAction action, const std::string& name)>;
  using Warn = std::function<void(const std::string& text)>;

  // directory: the watched directory as configured, for the warning texts.
  ChangeDispatcher(WatchTree& tree, TFilter filter, bool watchSubtree, std::string directory, Report report, Warn warn);

  // Places the watch on the directory and, with the subtree, on every directory below it,
  // reporting nothing. false, errno set, when the directory's own watch cannot be placed.
  bool WatchInitialTree();

  // Reports the changes of events (read after any held ones). queueDrained: the read that
  // produced events emptied the kernel's queue. Returns true when it holds back a move whose
  // other half may still come: call again with the next events, or FlushHeld when none come.
  bool DispatchChanges(std::vector<InotifyEvent> events, bool queueDrained);
  // Reports the held events, an unpaired move as having left the tree.
  void FlushHeld();

  // No report after this one; a walk in progress stops at its next event.
  void Stop() { stopped_ = true; }
  // Called after the overflow warning: the owner may look for what went unreported.
  void OnOverflow(std::function<void()> overflowed) { overflowed_ = std::move(overflowed); }
  // Called after the warning that the watched directory's own watch ended.
  void OnRootGone(std::function<void()> rootGone) { rootGoneHandler_ = std::move(rootGone); }

 private:
  enum class Walk {
    Silent,    // watch the directories, report nothing (activation)
    Resync,    // watch what lost its watch, announce directories that had none (after an overflow)
    Announce,  // a new directory: watch it and report everything in it as added
  };

  bool Process(std::vector<InotifyEvent>& events, std::size_t carried);
  void Handle(const InotifyEvent& event);
  void Arrived(const InotifyEvent& event, const std::string& name);
  void Departed(const InotifyEvent& event, const std::string& name);
  void Moved(const InotifyEvent& from, const InotifyEvent& to);
  void WatchEnding(const InotifyEvent& event);
  void Overflowed();
  bool WalkTree(const std::string& start, Walk mode);
  void Emit(std::uint32_t eventMask, TAction action, const std::string& name);
  void Announce(int wd, const std::string& name);
  bool ConsumeAnnounced(int wd, const std::string& name);

  WatchTree& tree_;
  TFilter filter_;
  bool watchSubtree_;
  std::string directory_;
  Report report_;
  Warn warn_;
  std::function<void()> overflowed_;
  std::function<void()> rootGoneHandler_;
  bool stopped_ = false;
  bool rootGone_ = false;
  std::vector<InotifyEvent> held_;
  // Names a scan already reported, by watch: the creation events for them may still be queued.
  // Each is kept until a read has emptied the queue after the scan.
  std::map<std::pair<int, std::string>, std::uint64_t> announced_;
  std::uint64_t generation_ = 0;
};

}  // namespace norvane
