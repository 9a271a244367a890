/*
 * Cuts the user out of a path: with root /mail, /mail/anna/new/1 gives anna, while /mail/1 has no
 * further slash and gives nothing.
 */
#include "processing/restore/message_user.h"

#include "tools/paths.h"

namespace norvane {

std::string MessageUser(const std::string& root, const std::string& path) {
  const std::string base = WithSlash(root);
  if (root.empty() || !path.starts_with(base)) return {};
  const size_t slash = path.find('/', base.size());
  return slash == std::string::npos ? std::string() : path.substr(base.size(), slash - base.size());
}

}  // namespace norvane
