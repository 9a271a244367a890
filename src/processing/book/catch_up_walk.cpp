#include "processing/book/catch_up_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMetaObject>
#include <algorithm>

#include "processing/cleanup/leftover_names.h"
#include "processing/message_rule.h"
#include "settings/ini_rec.h"
#include "tools/unique_fd.h"

namespace norvane {

namespace {
struct PendingDirectory {
  UniqueFd fd;
  std::string path;
  bool holdsMessages = false;
  bool seen = false;  // a Maildir's cur/, or below a folder entered for learning only: no new messages
  bool tmp = false;         // a Maildir's tmp/
  bool forTmpOnly = false;  // a Maildir++ folder entered only for its tmp/
};

std::string Join(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}
}  // namespace

CatchUpWalk::~CatchUpWalk() { cancel(); }

void CatchUpWalk::cancel() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  // Cleared only after the join, so the old walk cannot miss the stop and the next one does not
  // begin stopped.
  stop_ = false;
  running_ = false;
}

void CatchUpWalk::start(CatchUpRequest request) {
  cancel();
  running_ = true;
  const std::uint64_t generation = ++generation_;
  thread_ = std::thread([this, generation, request = std::move(request)] {
    std::vector<FoundMessage> found = Walk(request, stop_);
    if (stop_) return;
    // Queued to the main thread; a walk cancelled or replaced meanwhile hands nothing over.
    QMetaObject::invokeMethod(
        this,
        [this, generation, found = std::move(found)] {
          // Findings may already be queued when cancel() runs. After a plain cancel running_ is
          // false; after a restart it is true again, and only the number differs, say 1 against 2.
          if (generation != generation_ || !running_) return;
          running_ = false;
          emit finished(found);
        },
        Qt::QueuedConnection);
  });
}

std::vector<FoundMessage> CatchUpWalk::Walk(const CatchUpRequest& request, const std::atomic<bool>& stop) {
  const MessageRule rule{request.maildir, request.subtree, request.extension};
  std::vector<FoundMessage> found;
  std::vector<PendingDirectory> pending;
  // Message files lie in the watched directory itself; Maildir messages only in a new/ below it.
  pending.push_back({UniqueFd(::open(request.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                     request.directory, !rule.maildir});
  while (!pending.empty() && !stop) {
    PendingDirectory current = std::move(pending.back());
    pending.pop_back();
    if (!current.fd.valid()) continue;
    DIR* dir = ::fdopendir(current.fd.get());
    if (dir == nullptr) continue;
    const int dirFd = current.fd.release();  // the stream owns it now
    const bool isMaildir = rule.maildir && IsMaildir(dirFd, ".");
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // Moves land in cur/ and in the Maildir++ folders, watched or not as a subtree.
      const bool seen = request.seenToo && isMaildir && name == "cur";
      const bool plusFolder = isMaildir && IsMaildirFolderName(name);
      const bool folder = request.seenToo && plusFolder;
      // An action's copy waits in tmp/ between its name and its delivery, in the Junk folder too.
      const bool tmp = isMaildir && name == "tmp";
      const bool forTmpOnly = plusFolder && !folder && !rule.enters(isMaildir, name);
      const bool maybeEntered = (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) &&
                                (current.forTmpOnly ? tmp : rule.enters(isMaildir, name) || seen || folder || tmp || forTmpOnly);
      const bool maybeFile = (current.holdsMessages || current.tmp) && (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN);
      const bool leftover = maybeFile && !current.tmp && HiddenNameFor(name).has_value();
      const bool maybeMessage = maybeFile && (current.tmp || leftover || (request.messages && rule.nameFits(name)));
      if (!maybeMessage && !maybeEntered) continue;
      struct stat st {};
      if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode) && maybeEntered) {
        pending.push_back({UniqueFd(::openat(dirFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                           Join(current.path, name), !rule.maildir || (isMaildir && name == "new") || seen,
                           current.seen || seen || (folder && !rule.enters(isMaildir, name)), tmp, forTmpOnly});
      } else if (S_ISREG(st.st_mode) && maybeMessage) {
        const FileIdentity identity = IdentityFrom(st);
        if (identity.changedNs > request.sinceNs)
          found.push_back({Join(current.path, name), identity, leftover, current.seen && !current.tmp, current.tmp});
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
