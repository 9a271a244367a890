/*
 * Finds and takes a free numbered name in a directory. ClaimUniqueName gets a starting number from
 * its record of the last claim or from a listing of the directory, then offers names upward until
 * the callback takes one. The callback's answer decides; the listing only saves useless tries. All
 * threads share the records under one mutex.
 */
#include "store/unique_file_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "tools/unique_fd.h"

namespace norvane {

namespace {
// Far beyond any real spam folder, yet it ends a search in a directory where every name is taken.
constexpr unsigned long kMaxNumber = 10'000'000;

// Where the last claim in a directory left off, and the directory's change time right after it.
struct Resume {
  unsigned long next = 0;
  struct timespec changed {};
};
using DirKey = std::tuple<dev_t, ino_t, std::string, std::string>;

std::mutex g_mutex;
std::map<DirKey, Resume> g_resume;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The number in "<prefix>_<n><ext>" written without leading zeros, as we write it.
bool NumberIn(const std::string& name, const std::string& head, const std::string& ext, unsigned long& n) {
  // At least one character must lie between head and ext, so spam_.msg carries no number.
  if (name.size() <= head.size() + ext.size() || !name.starts_with(head) || !name.ends_with(ext)) return false;
  const std::string digits = name.substr(head.size(), name.size() - head.size() - ext.size());
  // Eight digits cover every number below kMaxNumber and cannot overflow n. 007 is refused because
  // it leaves the name with 7 free.
  if (digits.size() > 8 || (digits.size() > 1 && digits[0] == '0')) return false;
  n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  return true;
}

// The lowest number that no name in the directory carries: one reading of the directory.
unsigned long FirstFreeNumber(int dirFd, const std::string& head, const std::string& ext) {
  std::set<unsigned long> used;
  // A new open has its own read position, and closedir closes it without touching the caller's
  // dirFd.
  const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr) {
    while (const dirent* entry = ::readdir(dir)) {
      unsigned long n = 0;
      if (NumberIn(entry->d_name, head, ext, n)) used.insert(n);
    }
    ::closedir(dir);
  } else if (fd >= 0) {
    ::close(fd);
  }
  unsigned long free = 0;
  // The set is sorted, so the first mismatch is the lowest gap: 0, 1, 3 gives 2. An unreadable
  // directory leaves the set empty, and the search starts at 0.
  for (const unsigned long n : used) {
    if (n != free) break;
    ++free;
  }
  return free;
}
}  // namespace

std::string ClaimUniqueName(int dirFd, const std::string& Prefix, const std::string& Ext,
                            const std::function<int(const std::string& name)>& claim) {
  struct stat st {};
  if (::fstat(dirFd, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  const std::string head = Prefix + "_";
  const DirKey key{st.st_dev, st.st_ino, Prefix, Ext};
  // Held while claim runs, so claim must not call ClaimUniqueName itself: the mutex is not
  // recursive.
  const std::lock_guard lock(g_mutex);
  const auto known = g_resume.find(key);
  unsigned long n = known != g_resume.end() && SameTime(known->second.changed, st.st_mtim)
                        ? known->second.next
                        : FirstFreeNumber(dirFd, head, Ext);
  for (; n < kMaxNumber; ++n) {
    std::string name = head + std::to_string(n) + Ext;
    const int error = claim(name);
    if (error == EEXIST) continue;
    if (error != 0) break;
    // Read again after the claim, since a new entry changes the directory's time and the old value
    // would force a listing on the next call.
    if (::fstat(dirFd, &st) == 0) g_resume[key] = Resume{n + 1, st.st_mtim};
    return name;
  }
  // After a failed search the next call lists the directory afresh.
  g_resume.erase(key);
  return {};
}

std::string MakeUniqueFileName(const std::string& Dir, const std::string& Prefix, const std::string& Ext) {
  const std::string dir = Dir.empty() || Dir.back() != '/' ? Dir + '/' : Dir;
  const UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.valid()) return {};
  const std::string name = ClaimUniqueName(dirFd.get(), Prefix, Ext, [&](const std::string& candidate) {
    const UniqueFd fd(
        ::openat(dirFd.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return fd.valid() ? 0 : errno;
  });
  return name.empty() ? std::string() : dir + name;
}

}  // namespace norvane
