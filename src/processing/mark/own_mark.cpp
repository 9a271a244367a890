/*
 * Loads or creates the installation's secret key, seals messages with it and recognises its own
 * seals again. stamp() computes an HMAC over the whole unmarked file and writes the mark line in
 * front; carries() checks the line's fixed layout and recomputes the HMAC over what follows it, so
 * both cover the same bytes. Both go through sealFrom(), which reads by explicit offset and leaves
 * the descriptor's position alone. Under another key earlier marks no longer verify, and an
 * existing key file is not replaced.
 */
#include "processing/mark/own_mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <cerrno>

#include "tools/norvane_error.h"
#include "tools/unique_fd.h"
#include "tools/whole_file.h"

namespace norvane {

namespace {
constexpr qsizetype kKeyBytes = 32;
constexpr size_t kChunk = 64 * 1024;
// The line: the header, ": ", 16 hex digits, "; ", 64 hex digits, "\n".
constexpr size_t kLineLength = 16 + 2 + 16 + 2 + 64 + 1;

QByteArray RandomKey() {
  QByteArray key(kKeyBytes, Qt::Uninitialized);
  // fillRange counts 32-bit words, not bytes: 32 / 4 = 8 words fill the key exactly.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), kKeyBytes / 4);
  return key;
}

ssize_t PreadFull(int fd, char* buffer, size_t size, off_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, size, offset);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The key file as it is, when it is ours and whole: a regular file of exactly kKeyBytes.
std::optional<QByteArray> ReadKey(const std::string& keyFile) {
  const UniqueFd fd(::open(keyFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != kKeyBytes)
    return std::nullopt;
  QByteArray key(kKeyBytes, Qt::Uninitialized);
  if (PreadFull(fd.get(), key.data(), kKeyBytes, 0) != kKeyBytes) return std::nullopt;
  return key;
}

// A new key, on disk whole before it is used: written beside, flushed, linked under its name only
// when no file holds the name.
std::optional<QByteArray> MakeKey(const std::string& keyFile) {
  const QByteArray key = RandomKey();
  const std::string dir = keyFile.substr(0, keyFile.rfind('/') + 1);
  const UniqueFd dirFd(::open((dir.empty() ? std::string(".") : dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.valid()) return std::nullopt;
  // An O_TMPFILE file has no name until the linkat below, so a crash midway leaves no partial key
  // behind.
  const UniqueFd fd(::openat(dirFd.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (!fd.valid() || !WriteAll(fd.get(), std::string_view(key.constData(), kKeyBytes)) || ::fsync(fd.get()) != 0)
    return std::nullopt;
  const std::string name = keyFile.substr(dir.size());
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  // linkat refuses a name already taken, so a key that appeared in the meantime stays. The unnamed
  // file is reached through its /proc/self/fd entry, which AT_SYMLINK_FOLLOW resolves to the file
  // itself.
  if (::linkat(AT_FDCWD, self.c_str(), dirFd.get(), name.c_str(), AT_SYMLINK_FOLLOW) != 0) return std::nullopt;
  ::fsync(dirFd.get());
  return key;
}
}  // namespace

OwnMark::OwnMark(const std::string& keyFile) {
  std::optional<QByteArray> key = ReadKey(keyFile);
  // A key is made only when the file is absent. One that is there but unreadable or of the wrong
  // size is left in place, and this run uses a temporary key.
  if (!key && ::access(keyFile.c_str(), F_OK) != 0 && errno == ENOENT) key = MakeKey(keyFile);
  if (key) {
    *this = OwnMark(*key);
    return;
  }
  *this = OwnMark(RandomKey());
  trouble_ = "The key \"" + keyFile +
             "\" can be neither read nor made; Norvane's marks of this run will not be known as its own later.";
}

// key_ is declared before installation_ and so initialised first; the hash must read the member,
// since the parameter has been moved from.
OwnMark::OwnMark(QByteArray key)
    : key_(std::move(key)),
      installation_(QCryptographicHash::hash(key_, QCryptographicHash::Sha256).toHex().left(16).toStdString()) {}

std::optional<QByteArray> OwnMark::sealFrom(int fd, off_t offset) const {
  QMessageAuthenticationCode seal(QCryptographicHash::Sha256, key_);
  char buffer[kChunk];
  for (;;) {
    const ssize_t n = PreadFull(fd, buffer, sizeof buffer, offset);
    if (n < 0) return std::nullopt;
    if (n == 0) return seal.result().toHex();
    seal.addData(buffer, n);
    offset += n;
  }
}

bool OwnMark::carries(int fd) const {
  char line[kLineLength];
  if (PreadFull(fd, line, kLineLength, 0) != static_cast<ssize_t>(kLineLength)) return false;
  // The line has 101 bytes: 36 for this prefix, 64 for the seal and 1 for the newline. The sealed
  // message starts right after it, at offset 101.
  const std::string expected = std::string(kOwnMarkHeader) + ": " + installation_ + "; ";
  const std::string_view found(line, kLineLength);
  if (!found.starts_with(expected) || found.back() != '\n') return false;
  const std::optional<QByteArray> seal = sealFrom(fd, static_cast<off_t>(kLineLength));
  return seal && std::string_view(seal->constData(), static_cast<size_t>(seal->size())) ==
                     found.substr(expected.size(), 64);
}

bool OwnMark::stamp(const std::string& path, std::string* reason) const {
  const UniqueFd in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  const std::optional<QByteArray> seal = in.valid() ? sealFrom(in.get(), 0) : std::nullopt;
  if (!seal) {
    Blame(reason, "read", path);
    return false;
  }
  const std::string stamped = path + ".stamped";
  ::unlink(stamped.c_str());
  const UniqueFd out(::open(stamped.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  bool written = out.valid() &&
                 WriteAll(out.get(), std::string(kOwnMarkHeader) + ": " + installation_ + "; " + seal->toStdString() + "\n");
  char buffer[kChunk];
  for (off_t offset = 0; written;) {
    const ssize_t n = PreadFull(in.get(), buffer, sizeof buffer, offset);
    if (n <= 0) {
      // Zero is the end of the file and counts as success; a read error fails the stamp, so a
      // shortened copy is not renamed over the message.
      written = n == 0;
      break;
    }
    written = WriteAll(out.get(), std::string_view(buffer, static_cast<size_t>(n)));
    offset += n;
  }
  if (written && ::rename(stamped.c_str(), path.c_str()) == 0) return true;
  Blame(reason, "write", stamped);
  ::unlink(stamped.c_str());
  return false;
}

}  // namespace norvane
