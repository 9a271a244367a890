#include "monitor/change_dispatcher.h"

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "monitor/directory_entries.h"
#include "monitor/notify_filter.h"

namespace norvane {

namespace {

std::string Join(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + "/" + name;
}

// A directory that vanished or turned into something else before it could be watched is no news.
bool Vanished(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

}  // namespace

ChangeDispatcher::ChangeDispatcher(WatchTree& tree, TFilter filter, bool watchSubtree, std::string directory,
                                   Report report, Warn warn)
    : tree_(tree),
      filter_(filter),
      watchSubtree_(watchSubtree),
      directory_(std::move(directory)),
      report_(std::move(report)),
      warn_(std::move(warn)) {}

bool ChangeDispatcher::WatchInitialTree() { return WalkTree("", Walk::Silent); }

bool ChangeDispatcher::DispatchChanges(std::vector<InotifyEvent> events, bool queueDrained) {
  ++generation_;
  const std::size_t carried = held_.size();
  std::vector<InotifyEvent> all = std::exchange(held_, {});
  all.insert(all.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
  if (!Process(all, carried)) return true;
  if (queueDrained) std::erase_if(announced_, [&](const auto& entry) { return entry.second < generation_; });
  return false;
}

void ChangeDispatcher::FlushHeld() {
  std::vector<InotifyEvent> events = std::exchange(held_, {});
  Process(events, events.size());
}

// The first `carried` events were held back once already. Returns false when it holds the tail.
bool ChangeDispatcher::Process(std::vector<InotifyEvent>& events, std::size_t carried) {
  std::unordered_map<std::uint32_t, std::size_t> movedTo;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].mask & IN_MOVED_TO) movedTo.emplace(events[i].cookie, i);
  }
  for (std::size_t i = 0; i < events.size() && !stopped_; ++i) {
    InotifyEvent& event = events[i];
    if (event.mask & IN_MOVED_FROM) {
      const auto to = movedTo.find(event.cookie);
      if (to != movedTo.end() && to->second > i) {
        Moved(event, events[to->second]);
        events[to->second].mask = 0;  // done with its pair
        continue;
      }
      // The kernel queues both halves of a rename together, but a read can fall between them:
      // wait for the next read before calling it a move out of the tree.
      if (i >= carried) {
        held_.assign(std::make_move_iterator(events.begin() + static_cast<std::ptrdiff_t>(i)),
                     std::make_move_iterator(events.end()));
        return false;
      }
    }
    Handle(event);
  }
  return true;
}

void ChangeDispatcher::Handle(const InotifyEvent& event) {
  if (event.mask & IN_Q_OVERFLOW) return Overflowed();
  if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) return WatchEnding(event);
  const std::string* directory = tree_.path(event.wd);
  // An empty name is the watched directory itself; its parent's watch reports it by name.
  if (directory == nullptr || event.name.empty()) return;
  const std::string name = Join(*directory, event.name);
  if (event.mask & (IN_CREATE | IN_MOVED_TO)) return Arrived(event, name);
  if (event.mask & (IN_DELETE | IN_MOVED_FROM)) return Departed(event, name);
  if (event.mask & (IN_MODIFY | IN_ATTRIB | IN_ACCESS)) Emit(event.mask, faMODIFIED, name);
}

void ChangeDispatcher::Arrived(const InotifyEvent& event, const std::string& name) {
  if (ConsumeAnnounced(event.wd, event.name)) return;
  Emit(event.mask, faADDED, name);
  if (watchSubtree_ && (event.mask & IN_ISDIR)) WalkTree(name, Walk::Announce);
}

void ChangeDispatcher::Departed(const InotifyEvent& event, const std::string& name) {
  ConsumeAnnounced(event.wd, event.name);
  Emit(event.mask, faREMOVED, name);
  // A deleted directory's watches end by themselves; one moved out of the tree keeps them. One
  // already made again under that name and watched is not the one that left.
  if (watchSubtree_ && (event.mask & IN_MOVED_FROM) && (event.mask & IN_ISDIR) && !tree_.stillAt(name)) {
    tree_.unwatch(name);
  }
}

void ChangeDispatcher::Moved(const InotifyEvent& from, const InotifyEvent& to) {
  const std::string* fromDirectory = tree_.path(from.wd);
  const std::string* toDirectory = tree_.path(to.wd);
  if (fromDirectory == nullptr || from.name.empty()) return Handle(to);
  if (toDirectory == nullptr || to.name.empty()) return Handle(from);
  const std::string oldName = Join(*fromDirectory, from.name);
  const std::string newName = Join(*toDirectory, to.name);
  ConsumeAnnounced(from.wd, from.name);
  const bool alreadyAnnounced = ConsumeAnnounced(to.wd, to.name);
  if (from.wd == to.wd) {
    Emit(from.mask, faRENAMED_OLD_NAME, oldName);
    Emit(to.mask, faRENAMED_NEW_NAME, newName);
  } else {
    Emit(from.mask, faREMOVED, oldName);
    if (!alreadyAnnounced) Emit(to.mask, faADDED, newName);
  }
  if (!watchSubtree_ || !(from.mask & IN_ISDIR) || stopped_) return;
  // The watch held for the old name may already be that of a directory made again under it.
  if (tree_.contains(oldName) && !tree_.stillAt(oldName)) {
    tree_.move(oldName, newName);
  } else {
    WalkTree(newName, Walk::Announce);  // it was renamed before its watch could be placed
  }
}

// A subdirectory's end is reported by its parent's watch; the watched directory's own is news.
void ChangeDispatcher::WatchEnding(const InotifyEvent& event) {
  const std::string* directory = tree_.path(event.wd);
  if (directory != nullptr && directory->empty() && !rootGone_ && !stopped_) {
    rootGone_ = true;
    warn_("The watched directory \"" + directory_ +
          "\" was removed or unmounted: no changes are reported until a directory is back under that name; it is "
          "then watched again within a few seconds.");
    if (rootGoneHandler_) rootGoneHandler_();
  }
  if (event.mask & IN_IGNORED) tree_.forget(event.wd);
}

void ChangeDispatcher::Overflowed() {
  warn_("Too many changes at once under \"" + directory_ +
        "\": the kernel's change queue overflowed and the changes made meanwhile were not reported.");
  // Directories made meanwhile would otherwise stay unwatched for good.
  if (watchSubtree_ && !stopped_) WalkTree("", Walk::Resync);
  if (overflowed_ && !stopped_) overflowed_();
}

// Depth-first without recursion: a deep tree cannot exhaust the stack.
bool ChangeDispatcher::WalkTree(const std::string& start, Walk mode) {
  std::vector<std::pair<std::string, Walk>> pending{{start, mode}};
  while (!pending.empty() && !stopped_) {
    auto [path, walk] = std::move(pending.back());
    pending.pop_back();
    WatchTree::Placed placed = tree_.watch(path);
    if (!placed.directory.valid()) {
      if (path.empty()) return false;  // errno says why
      const int error = errno;
      if (!Vanished(error)) {
        const std::string why = error == ESTALE ? "the watched directory was moved or replaced" : std::strerror(error);
        warn_("Cannot watch \"" + Join(directory_, path) + "\": " + why + "; changes below it are not reported.");
      }
      continue;
    }
    if (!watchSubtree_) break;
    // Already watched here: a directory removed and made again within one read is reported by
    // its first creation event, which finds it as it is now; the later ones are old news.
    if (placed.known && walk == Walk::Announce) continue;
    for (DirectoryEntry& entry : ReadDirectoryEntries(std::move(placed.directory))) {
      std::string child = Join(path, entry.name);
      const Walk childWalk = walk == Walk::Resync && !tree_.contains(child) ? Walk::Announce : walk;
      if (walk == Walk::Announce || (entry.isDirectory && childWalk == Walk::Announce)) {
        Announce(placed.wd, entry.name);
        Emit(IN_CREATE | (entry.isDirectory ? IN_ISDIR : 0), faADDED, child);
      }
      if (entry.isDirectory) pending.emplace_back(std::move(child), childWalk);
    }
  }
  return true;
}

void ChangeDispatcher::Emit(std::uint32_t eventMask, TAction action, const std::string& name) {
  if (!stopped_ && FilterWants(filter_, eventMask)) report_(action, name);
}

void ChangeDispatcher::Announce(int wd, const std::string& name) { announced_[{wd, name}] = generation_; }

bool ChangeDispatcher::ConsumeAnnounced(int wd, const std::string& name) {
  return !announced_.empty() && announced_.erase({wd, name}) != 0;
}

}  // namespace norvane
