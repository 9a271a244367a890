/*
 * Takes paths the message rule turned down, works out which Maildir each belongs to, and remembers
 * those whose new/, cur/ or tmp/ is unfit. A timer runs while some are remembered and checks them
 * again; a repaired one leaves the set and the messages found in it go out through usable(). The
 * two sets live differently: one shrinks on repair, the other only grows, so a Maildir that breaks
 * again is awaited again without a second warning.
 */
#include "processing/maildirs/unusable_maildirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <memory>
#include <optional>

#include "processing/message_rule.h"
#include "tools/paths.h"

namespace norvane {

namespace {
constexpr int kLookMs = 3000;

// The Maildir that relative belongs to, as a path relative to the watched directory ("" for the
// watched directory itself); none when it lies in no new/, cur/ or tmp/ the rule would look at.
std::optional<std::string> MaildirOf(const std::string& relative, bool subtree) {
  const auto parentOf = [](const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
  };
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
  // returned.
  const auto lastOf = [](const std::string& path) { return path.substr(path.find_last_of('/') + 1); };
  const std::string parent = parentOf(relative);
  std::optional<std::string> maildir;
  // "a/new/m1" gives "a", "new/m1" gives "", and "a/cur" gives "a" through the branch below;
  // "a/tmp/m1" gives none.
  if (!parent.empty() && lastOf(parent) == "new" && !lastOf(relative).starts_with('.'))
    maildir = parentOf(parent);
  else if (const std::string last = lastOf(relative); last == "new" || last == "cur" || last == "tmp")
    maildir = parent;
  if (maildir && !maildir->empty() && !subtree) return std::nullopt;
  return maildir;
}

// What keeps path from being a Maildir; empty when nothing does.
std::string ProblemOf(const std::string& path) {
  for (const char* part : {"new", "cur", "tmp"}) {
    struct stat st {};
    const std::string sub = path + "/" + part;
    // lstat looks at the entry itself; stat would follow a link and the next test could not see
    // it.
    if (::lstat(sub.c_str(), &st) != 0) return std::string(part) + "/ is missing";
    if (S_ISLNK(st.st_mode)) return std::string(part) + "/ is a link";
    if (!S_ISDIR(st.st_mode)) return std::string(part) + "/ is no directory";
  }
  return {};
}

std::vector<std::string> MessagesIn(const std::string& fresh, const MessageRule& rule) {
  std::vector<std::string> paths;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(fresh.c_str()), &::closedir);
  if (!dir) return paths;
  while (const dirent* entry = ::readdir(dir.get())) {
    struct stat st {};
    if (!rule.nameFits(entry->d_name) ||
        ::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    paths.push_back(fresh + "/" + entry->d_name);
  }
  return paths;
}
}  // namespace

UnusableMaildirs::UnusableMaildirs(const TIniRec& settings, QObject* parent) : QObject(parent), settings_(settings) {
  timer_.setInterval(kLookMs);
  connect(&timer_, &QTimer::timeout, this, &UnusableMaildirs::lookAgain);
}

void UnusableMaildirs::noteRejected(const std::string& relative) {
  if (!UsesMaildir(settings_)) return;
  const std::optional<std::string> below = MaildirOf(relative, settings_.MonitorSubDirs != 0);
  if (!below) return;
  const std::string maildir = below->empty() ? settings_.DirToMonitor : WithSlash(settings_.DirToMonitor) + *below;
  const std::string problem = ProblemOf(maildir);
  if (problem.empty()) return;
  waiting_.insert(maildir);
  if (!timer_.isActive()) timer_.start();
  if (warned_.insert(maildir).second)
    emit warning("\"" + maildir + "\" is no Maildir Norvane can use (" + problem +
                 "): what arrives in its new/ is scanned once it is one.");
}

void UnusableMaildirs::lookAgain() {
  const MessageRule rule = MessageRule::Of(settings_);
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (!ProblemOf(*it).empty()) {
      ++it;
      continue;
    }
    const std::vector<std::string> paths = MessagesIn(*it + "/new", rule);
    // Erased before the signal, so a handler that leads back to noteRejected() can enter the
    // Maildir again; inserting into a std::set leaves the iterator valid.
    it = waiting_.erase(it);
    if (!paths.empty()) emit usable(paths);
  }
  if (waiting_.empty()) timer_.stop();
}

}  // namespace norvane
