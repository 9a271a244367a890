/*
 * An empty pattern returns before the path is looked at, so the log line appears only when a set
 * pattern finds nobody.
 */
#include "processing/scan/message_user.h"

#include "settings/user_path_pattern.h"

namespace norvane {

std::string MessageUser(const ProcessingContext& ctx, const std::string& path) {
  const std::string& pattern = ctx.settings.UserFromPath;
  if (pattern.empty()) return {};
  std::string user = UserOfPath(pattern, path);
  if (user.empty()) ctx.debug.write(" No user from path, scanned as the account: ", path);
  return user;
}

}  // namespace norvane
