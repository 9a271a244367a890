/*
 * Turns what is left of earlier runs into one start time in nanoseconds. The two readers share no
 * state: the caller passes their results, with the ledger's own heartbeat, to CatchUpStartNs,
 * where an empty optional means that source tells nothing.
 */
#include "processing/book/catch_up_start.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "processing/ledger/file_identity.h"
#include "tools/unique_fd.h"
#include "tools/whole_file.h"

namespace norvane {

namespace {
bool IsTrace(const std::string& name) {
  return name == "norvane.key" || name == "norvane.state" || name.starts_with("norvane.db");
}

// An empty side yields to the other; comparing the optionals directly would rank empty as oldest.
std::optional<std::int64_t> Older(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}
}  // namespace

std::optional<std::int64_t> ReadHeartbeatFile(const std::string& file) {
  // O_NONBLOCK keeps a FIFO under this name from blocking the open before fstat can refuse it.
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 64) return std::nullopt;
  const std::optional<std::string> text = ReadAllFrom(fd.get());
  if (!text) return std::nullopt;
  std::int64_t at = 0;
  const char* end = text->data() + text->size();
  const auto [last, error] = std::from_chars(text->data(), end, at);
  // "12" and "12\n" pass; "12x", "12\n\n" and a number too large for 64 bits do not.
  if (error != std::errc() || last == text->data() || (last != end && std::string_view(last, end) != "\n"))
    return std::nullopt;
  return at;
}

bool WriteHeartbeatFile(const std::string& file, std::int64_t at) {
  return ReplaceFileContents(file, std::to_string(at) + "\n");
}

std::optional<std::int64_t> OldestTraceNs(const std::string& stateDir) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(stateDir.empty() ? "." : stateDir.c_str()), &::closedir);
  if (!dir) return std::nullopt;
  std::optional<std::int64_t> oldest;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (!IsTrace(name)) continue;
    struct stat st {};
    // A file gone since readdir is skipped; a link counts with its own time.
    if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    oldest = Older(oldest, IdentityFrom(st).modifiedNs);
  }
  return oldest;
}

std::int64_t CatchUpStartNs(std::optional<std::int64_t> ledgerBeat, std::optional<std::int64_t> fileBeat,
                            std::optional<std::int64_t> oldestTrace, std::int64_t nowNs) {
  // With now 100, beats 120 and 80 give 80; beats 120 and 130 both drop out, so a trace of 90
  // gives 90.
  const auto believable = [nowNs](std::optional<std::int64_t> beat) {
    return beat && *beat <= nowNs ? beat : std::nullopt;
  };
  if (const std::optional<std::int64_t> beat = Older(believable(ledgerBeat), believable(fileBeat))) return *beat;
  return oldestTrace ? std::min(*oldestTrace, nowNs) : nowNs;
}

}  // namespace norvane
