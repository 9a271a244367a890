#include "store/mailbox_of.h"

namespace norvane {

std::string MailboxOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  std::string dir = path.substr(0, slash);
  const size_t above = dir.rfind('/');
  const std::string last = above == std::string::npos ? dir : dir.substr(above + 1);
  if (last == "new" || last == "cur") {
    dir.resize(above == std::string::npos ? 0 : above);
    // A Maildir++ folder (".Junk") is one of its Maildir's: a user's move between folders keeps
    // the message what it was.
    const size_t parent = dir.rfind('/');
    const std::string folder = parent == std::string::npos ? dir : dir.substr(parent + 1);
    if (folder.size() > 1 && folder.starts_with('.') && folder != ".." && parent != std::string::npos && parent > 0)
      dir.resize(parent);
  }
  return dir.empty() ? (path.front() == '/' ? "/" : ".") : dir;
}

}  // namespace norvane
