/*
 * Keeps compressed copies of messages in a private folder, one file per message identity, so that
 * bytes, owner, mode and time can be read back later. A kept file is a one-line text header
 * followed by qCompress output; keep() writes it and read() hands it to Parse(), so a format
 * change must touch both sides. The file name is built from device, inode, size and modification
 * time, which lets a copy be found from its key without an index. Public operations open the
 * folder afresh through openFolder(), which checks it, and work relative to that descriptor.
 */
#include "processing/originals/originals_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "tools/norvane_error.h"
#include "tools/paths.h"
#include "tools/whole_file.h"

namespace norvane {

namespace {
constexpr const char* kMagic = "NVORIG1";

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::string Header(const struct stat& st, size_t length) {
  char text[160];
  // A 1234-byte message of user 1000 and group 100 with mode 0644 gives "NVORIG1 1000 100 644
  // 1700000000 5 1234": the mode in octal, the time as seconds and nanoseconds, the length before
  // compression.
  std::snprintf(text, sizeof text, "%s %u %u %o %" PRId64 " %ld %zu\n", kMagic, static_cast<unsigned>(st.st_uid),
                static_cast<unsigned>(st.st_gid), static_cast<unsigned>(st.st_mode & 07777),
                static_cast<std::int64_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec, length);
  return text;
}

std::optional<KeptOriginal> Parse(const std::string& file) {
  const size_t end = file.find('\n');
  if (end == std::string::npos) return std::nullopt;
  unsigned owner = 0, group = 0, mode = 0;
  std::int64_t seconds = 0;
  long nanoseconds = 0;
  size_t length = 0;
  char magic[8] = {};
  // %7s leaves the eighth byte of magic for the terminator. All seven fields must convert, or the
  // file is refused.
  if (std::sscanf(file.substr(0, end).c_str(), "%7s %u %u %o %" SCNd64 " %ld %zu", magic, &owner, &group, &mode,
                  &seconds, &nanoseconds, &length) != 7 ||
      std::string(magic) != kMagic)
    return std::nullopt;
  // fromRawData does not copy, so packed is valid only while file lives.
  const QByteArray packed = QByteArray::fromRawData(file.data() + end + 1, static_cast<qsizetype>(file.size() - end - 1));
  const QByteArray bytes = qUncompress(packed);
  // qUncompress gives an empty array for data it cannot unpack, so a damaged copy of a non-empty
  // message fails here.
  if (static_cast<size_t>(bytes.size()) != length) return std::nullopt;
  KeptOriginal kept;
  kept.owner = owner;
  kept.group = group;
  kept.mode = static_cast<mode_t>(mode);
  kept.modified = {static_cast<time_t>(seconds), nanoseconds};
  kept.bytes.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
  return kept;
}

// A kept file's name is four numbers joined by '-'; anything else in the folder is not ours.
bool IsOriginalName(const char* name) {
  int dashes = 0;
  for (const char* c = name; *c; ++c) {
    if (*c == '-') {
      ++dashes;
    } else if (*c < '0' || *c > '9') {
      return false;
    }
  }
  return dashes == 3 && name[0] != '-';
}

struct KeptFile {
  std::string name;
  std::int64_t keptNs = 0;
  std::int64_t size = 0;
};

std::vector<KeptFile> ListKept(int folder) {
  std::vector<KeptFile> files;
  // closedir closes the descriptor it was given, so a duplicate is used and the caller's stays
  // open. The two share one read position, hence the rewind before listing.
  const int listing = ::dup(folder);
  if (listing < 0) return files;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return files;
  }
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    if (!IsOriginalName(entry->d_name) || ::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
      continue;
    // The time is that of the kept file itself, when the copy was written, not that of the message
    // inside.
    files.push_back({entry->d_name, Nanoseconds(st.st_mtim), static_cast<std::int64_t>(st.st_size)});
  }
  ::closedir(dir);
  return files;
}
}  // namespace

OriginalKey KeyOf(const struct stat& st) {
  return {static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size), Nanoseconds(st.st_mtim)};
}

// Device 5, inode 77, size 1200 and 3 s after the epoch give "5-77-1200-3000000000", the shape
// IsOriginalName() looks for.
std::string OriginalName(const OriginalKey& key) {
  return std::to_string(key.device) + '-' + std::to_string(key.inode) + '-' + std::to_string(key.size) + '-' +
         std::to_string(key.modifiedNs);
}

OriginalsStore::OriginalsStore(const std::string& stateDir) : folder_(WithSlash(stateDir) + "originals") {}

UniqueFd OriginalsStore::openFolder(bool create, std::string* reason) const {
  if (create && ::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
    Blame(reason, "create", folder_);
    return {};
  }
  // O_NOFOLLOW: a link in the folder's place would send the originals elsewhere.
  UniqueFd fd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
    // Without create a missing folder just means nothing was kept, so no reason is given; the
    // caller still gets an invalid descriptor.
    if (create || errno != ENOENT) Blame(reason, "open", folder_);
    return {};
  }
  // Another user's folder is refused, since its owner could change the mode back at will.
  if (st.st_uid != ::geteuid()) {
    Blame(reason, "open", folder_, EPERM);
    return {};
  }
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
    Blame(reason, "protect", folder_);
    return {};
  }
  return fd;
}

bool OriginalsStore::keep(const MessageFile& message, std::string* reason) const {
  const std::optional<std::string> bytes = ReadAllFromStart(message.file.get());
  if (!bytes) {
    Blame(reason, "read", message.path);
    return false;
  }
  const UniqueFd folder = openFolder(true, reason);
  if (!folder.valid()) return false;
  const QByteArray packed = qCompress(QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size())));
  // Written without a name and flushed first, so a copy is complete by the time its name appears.
  const UniqueFd file = CreateUnnamedFile(folder.get());
  if (!file.valid() || !WriteAll(file.get(), Header(message.st, bytes->size())) ||
      !WriteAll(file.get(), std::string_view(packed.constData(), static_cast<size_t>(packed.size()))) ||
      ::fsync(file.get()) != 0) {
    Blame(reason, "write a file in", folder_);
    return false;
  }
  // The same identity kept before belongs to an action that never ended; this copy is as good.
  const std::string name = OriginalName(KeyOf(message.st));
  // When the name is taken, the old copy is unlinked and the link tried once more; a second
  // failure fails the call.
  if (!LinkUnnamedFile(file.get(), folder.get(), name) &&
      (errno != EEXIST || ::unlinkat(folder.get(), name.c_str(), 0) != 0 ||
       !LinkUnnamedFile(file.get(), folder.get(), name))) {
    Blame(reason, "name a file in", folder_);
    return false;
  }
  // The file's own fsync does not cover its directory entry; without this one the name could be
  // lost in a crash.
  if (::fsync(folder.get()) != 0) {
    Blame(reason, "flush", folder_);
    return false;
  }
  return true;
}

std::optional<KeptOriginal> OriginalsStore::read(const OriginalKey& key, std::string* reason) const {
  const UniqueFd folder = openFolder(false, reason);
  if (!folder.valid()) return std::nullopt;
  const std::string path = WithSlash(folder_) + OriginalName(key);
  const UniqueFd file(::openat(folder.get(), OriginalName(key).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) {
    Blame(reason, "read", path);
    return std::nullopt;
  }
  const std::optional<std::string> bytes = ReadAllFrom(file.get());
  std::optional<KeptOriginal> kept = bytes ? Parse(*bytes) : std::nullopt;
  // EBADMSG marks a file that was read but did not parse; when the read itself failed, its errno
  // is passed on.
  if (!kept) Blame(reason, "read", path, bytes ? EBADMSG : errno);
  return kept;
}

bool OriginalsStore::holds(const OriginalKey& key) const {
  const UniqueFd folder = openFolder(false, nullptr);
  struct stat st {};
  return folder.valid() && ::fstatat(folder.get(), OriginalName(key).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode);
}

void OriginalsStore::remove(const OriginalKey& key) const {
  const UniqueFd folder = openFolder(false, nullptr);
  if (folder.valid()) ::unlinkat(folder.get(), OriginalName(key).c_str(), 0);
}

std::int64_t OriginalsStore::totalBytes() const {
  const UniqueFd folder = openFolder(false, nullptr);
  std::int64_t total = 0;
  if (folder.valid())
    for (const KeptFile& file : ListKept(folder.get())) total += file.size;
  return total;
}

OriginalsPruned OriginalsStore::prune(std::int64_t keptBeforeMs, std::int64_t capBytes) const {
  OriginalsPruned pruned;
  const UniqueFd folder = openFolder(false, nullptr);
  if (!folder.valid()) return pruned;
  std::vector<KeptFile> files = ListKept(folder.get());
  std::sort(files.begin(), files.end(), [](const KeptFile& a, const KeptFile& b) { return a.keptNs < b.keptNs; });
  std::int64_t total = 0;
  for (const KeptFile& file : files) total += file.size;
  for (const KeptFile& file : files) {
    // Milliseconds are scaled to match the nanosecond file times: 5000 ms becomes 5,000,000,000
    // ns.
    const bool old = file.keptNs < keptBeforeMs * 1'000'000;
    // Oldest come first, so once a file is neither too old nor over the cap, the rest can stay
    // too. With a cap of 100 and recent files of 60, 50 and 40 bytes, the first goes (150 down to
    // 90) and the loop stops. A cap of zero or less sets no limit.
    if (!old && (capBytes <= 0 || total <= capBytes)) break;
    // A file that cannot be removed still counts in the total, so the next one by age may go in
    // its place.
    if (::unlinkat(folder.get(), file.name.c_str(), 0) != 0) continue;
    total -= file.size;
    ++(old ? pruned.byAge : pruned.byCap);
  }
  return pruned;
}

}  // namespace norvane
