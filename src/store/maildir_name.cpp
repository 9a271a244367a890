/*
 * Takes a Maildir file name apart and builds a new one of the same form. ReadMaildirName notes
 * which size fields and what info a name has; NewMaildirName writes those fields with new sizes,
 * and the same info, behind a new unique part.
 */
#include "store/maildir_name.h"

#include <unistd.h>

#include <atomic>
#include <chrono>

namespace norvane {

namespace {
std::atomic<std::uint64_t> namesMade{0};

std::string LocalHost() {
  // The last byte stays zero, so a host name cut off at the limit still ends.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
  return host;
}
}  // namespace

MaildirNameTraits ReadMaildirName(const std::string& name) {
  MaildirNameTraits traits;
  const size_t colon = name.find(':');
  if (colon != std::string::npos) traits.info = name.substr(colon);
  // Without a colon, find gives npos and base is the whole name; with one, a comma in the info is
  // never taken for the start of a size field.
  const std::string base = name.substr(0, colon);
  for (size_t comma = base.find(','); comma != std::string::npos; comma = base.find(',', comma + 1)) {
    traits.hasSize = traits.hasSize || base.compare(comma + 1, 2, "S=") == 0;
    traits.hasCrlfSize = traits.hasCrlfSize || base.compare(comma + 1, 2, "W=") == 0;
  }
  return traits;
}

std::string MaildirHostPart(const std::string& host) {
  std::string part;
  for (const char c : host) {
    if (c == '/')
      part += "\\057";
    else if (c == ':')
      part += "\\072";
    else if (c == ',')
      part += "\\054";
    else
      part += c;
  }
  return part;
}

std::string NewMaildirName(const MaildirNameTraits& like, std::int64_t size, std::int64_t crlfSize) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now);
  // Only the part below a second: 7.25 s gives 7.M250000.
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - seconds);
  std::string name = std::to_string(seconds.count()) + ".M" + std::to_string(micros.count()) + "P" +
                     std::to_string(::getpid()) + "Q" + std::to_string(++namesMade) + "." +
                     MaildirHostPart(LocalHost());
  if (like.hasSize) name += ",S=" + std::to_string(size);
  if (like.hasCrlfSize) name += ",W=" + std::to_string(crlfSize);
  return name + like.info;
}

}  // namespace norvane
