#include "tools/unique_file_name.h"

#include <fcntl.h>

#include <cerrno>

namespace norvane {

namespace {
// Far beyond any real spam folder, yet it ends a search in a directory where every name is taken.
constexpr unsigned long kMaxNumber = 10'000'000;
}  // namespace

ClaimedFile ClaimUniqueFile(const std::string& Dir, const std::string& Prefix, const std::string& Ext) {
  std::string base = Dir;
  if (base.empty() || base.back() != '/') base += '/';
  base += Prefix;
  base += '_';
  for (unsigned long n = 0; n < kMaxNumber; ++n) {
    std::string name = base + std::to_string(n) + Ext;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return {std::move(name), UniqueFd(fd)};
    if (errno != EEXIST) break;
  }
  return {};
}

std::string MakeUniqueFileName(const std::string& Dir, const std::string& Prefix, const std::string& Ext) {
  return ClaimUniqueFile(Dir, Prefix, Ext).path;
}

}  // namespace norvane
