// Whose mail a path is, for any pattern (the first line) and any path (the rest): a name given is
// one a spamd User line and a log field can carry, and the same path always names the same user.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "settings/user_path_pattern.h"

namespace {

bool IsPlainName(const std::string& name) {
  if (name.empty() || name.front() == '.') return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '+' || c == '-'))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t line = text.find('\n');
  if (line == std::string::npos) return 0;
  const std::string pattern = text.substr(0, line);
  const std::string path = text.substr(line + 1);
  const std::string user = norvane::UserOfPath(pattern, path);
  FUZZ_CHECK(user.empty() || norvane::IsUserPathPattern(pattern));
  FUZZ_CHECK(user == norvane::UserOfPath(pattern, path));
  if (user.empty()) return 0;
  const size_t at = user.find('@');
  const bool withDomain = pattern.find("%d") != std::string::npos;
  FUZZ_CHECK(withDomain == (at != std::string::npos));
  FUZZ_CHECK(IsPlainName(user.substr(0, at)));
  if (withDomain) FUZZ_CHECK(IsPlainName(user.substr(at + 1)));
  return 0;
}
