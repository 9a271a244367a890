/*
 * Searches a directory, and the ones below it if asked, on a separate thread for message files
 * whose status changed after a given time. start runs Walk there and queues its list back to this
 * object's thread, which emits finished. cancel stops and joins the thread; start calls it first,
 * so walks never overlap. A result still queued by then is dropped through running_ and
 * generation_.
 */
#include "processing/ledger/catch_up_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMetaObject>
#include <algorithm>

#include "tools/unique_fd.h"

namespace norvane {

namespace {
// The queue's extension test: the text from the last dot of the name.
bool HasExtension(const std::string& name, const std::string& extension) {
  const size_t dot = name.find_last_of('.');
  return dot != std::string::npos && name.compare(dot, std::string::npos, extension) == 0;
}

std::string Join(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}
}  // namespace

CatchUpWalk::~CatchUpWalk() { cancel(); }

void CatchUpWalk::cancel() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  // Cleared only after the join; any earlier, the walk could miss the stop and run on.
  stop_ = false;
  running_ = false;
}

void CatchUpWalk::start(CatchUpRequest request) {
  cancel();
  running_ = true;
  // If walk 5 replaces walk 4, running_ is true again, and only this number shows that a queued
  // list from walk 4 is stale.
  const std::uint64_t generation = ++generation_;
  thread_ = std::thread([this, generation, request = std::move(request)] {
    std::vector<FoundMessage> found = Walk(request, stop_);
    if (stop_) return;
    // Queued to the main thread; a walk cancelled or replaced meanwhile hands nothing over.
    QMetaObject::invokeMethod(
        this,
        [this, generation, found = std::move(found)] {
          if (generation != generation_ || !running_) return;
          running_ = false;
          emit finished(found);
        },
        Qt::QueuedConnection);
  });
}

std::vector<FoundMessage> CatchUpWalk::Walk(const CatchUpRequest& request, const std::atomic<bool>& stop) {
  std::vector<FoundMessage> found;
  std::vector<std::pair<UniqueFd, std::string>> pending;
  pending.emplace_back(UniqueFd(::open(request.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                       request.directory);
  while (!pending.empty() && !stop) {
    // Moved out before the pop, as the entry is destroyed there and pending grows again below.
    auto [fd, path] = std::move(pending.back());
    pending.pop_back();
    if (!fd.valid()) continue;
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) continue;
    const int dirFd = fd.release();  // the stream owns it now
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // Some file systems report no entry type; such entries stay candidates until fstatat settles
      // what they are.
      const bool maybeDirectory = entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN;
      const bool maybeMessage = (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) && HasExtension(name, request.extension);
      if (!(maybeMessage || (request.subtree && maybeDirectory))) continue;
      struct stat st {};
      if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode) && request.subtree) {
        pending.emplace_back(UniqueFd(::openat(dirFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                             Join(path, name));
      } else if (S_ISREG(st.st_mode) && maybeMessage) {
        const FileIdentity identity = IdentityFrom(st);
        // The ctime is compared because a rename into the directory updates it while the mtime
        // stays old. The bound is exclusive: with sinceNs 100, a file changed at 100 is left out
        // and one at 101 is taken.
        if (identity.changedNs > request.sinceNs) found.push_back({Join(path, name), identity});
      }
    }
    ::closedir(dir);
  }
  std::stable_sort(found.begin(), found.end(), [](const FoundMessage& a, const FoundMessage& b) {
    return a.identity.changedNs < b.identity.changedNs;
  });
  return found;
}

}  // namespace norvane
