#include "store/mailbox_of.h"

namespace norvane {

std::string MailboxOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  std::string dir = path.substr(0, slash);
  const size_t above = dir.rfind('/');
  const std::string last = above == std::string::npos ? dir : dir.substr(above + 1);
  if (last == "new" || last == "cur") dir.resize(above == std::string::npos ? 0 : above);
  return dir.empty() ? (path.front() == '/' ? "/" : ".") : dir;
}

}  // namespace norvane
