/*
 * Finds the user in a path by trying every length a placeholder can take and collecting the
 * resulting name pairs in a set. A user is returned only when exactly one pair fits. The pattern
 * is checked before matching, so Match can treat any letter after % other than u as the domain.
 */
#include "settings/user_path_pattern.h"

#include <set>
#include <string_view>
#include <utility>

namespace norvane {

namespace {
constexpr char kUser = 'u';
constexpr char kDomain = 'd';

bool IsPlainByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '+' || c == '-';
}

struct Names {
  std::string user, domain;
  auto operator<=>(const Names&) const = default;
};

// Every way pattern covers a directory path lies in; a placeholder takes one or more plain bytes,
// never a name starting with a dot.
void Match(std::string_view pattern, std::string_view path, Names names, std::set<Names>& found) {
  if (pattern.empty()) {
    // The directory must end at a slash with something after it: "/var/%u" matches "/var/ann/new"
    // but not "/var/ann".
    if (path.size() > 1 && path.front() == '/') found.insert(std::move(names));
    return;
  }
  if (pattern.size() >= 2 && pattern[0] == '%') {
    // A slash is no plain byte, so a name stays within one path component.
    for (size_t n = 1; n <= path.size() && IsPlainByte(path[n - 1]); ++n) {
      if (path.front() == '.') break;
      Names taken = names;
      (pattern[1] == kUser ? taken.user : taken.domain) = std::string(path.substr(0, n));
      Match(pattern.substr(2), path.substr(n), std::move(taken), found);
    }
    return;
  }
  if (!path.empty() && path.front() == pattern.front())
    Match(pattern.substr(1), path.substr(1), std::move(names), found);
}

std::string_view WithoutTrailingSlashes(std::string_view text) {
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  // A slash left at the pattern's end would consume the one Match needs to see after the
  // directory.
  return text;
}
}  // namespace

bool IsUserPathPattern(const std::string& pattern) {
  if (!pattern.starts_with('/')) return false;
  int users = 0;
  int domains = 0;
  // Stepping by two skips the letter just judged; a % at the very end has already returned false.
  for (size_t at = pattern.find('%'); at != std::string::npos; at = pattern.find('%', at + 2)) {
    const char what = at + 1 < pattern.size() ? pattern[at + 1] : '\0';
    if (what == kUser)
      ++users;
    else if (what == kDomain)
      ++domains;
    else
      return false;
  }
  return users == 1 && domains <= 1;
}

std::string UserOfPath(const std::string& pattern, const std::string& path) {
  if (!IsUserPathPattern(pattern)) return {};
  std::set<Names> found;
  Match(WithoutTrailingSlashes(pattern), path, {}, found);
  // "/%u-%d" on "/a-b-c/x" fits as a with b-c and as a-b with c, so the result is empty.
  if (found.size() != 1) return {};
  const Names& names = *found.begin();
  return names.domain.empty() ? names.user : names.user + "@" + names.domain;
}

}  // namespace norvane
