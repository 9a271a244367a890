#include "tools/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "tools/unique_fd.h"

namespace norvane {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(done));
  }
  return true;
}

namespace {

// Removes the temporary file unless it has been renamed into place.
class TemporaryFileGuard {
 public:
  explicit TemporaryFileGuard(std::string path) : path_(std::move(path)) {}
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
  ~TemporaryFileGuard() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A link is written through: its target is the file to replace, and a link whose
// target does not exist yet names the file to create, as writing through it would.
std::optional<std::string> FileToReplace(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return current;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
    if (length <= 0) return std::nullopt;
    const std::string text(target, static_cast<size_t>(length));
    current = text.front() == '/' ? text : DirectoryOf(current) + "/" + text;
  }
  return std::nullopt;  // a loop of links
}

// Root may write anything; a file whose mode gives nobody write permission is still
// meant to stay as it is.
bool MayReplace(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode) && (st.st_mode & 0222) != 0 && ::access(target.c_str(), W_OK) == 0;
}

UniqueFd CreateUniqueBeside(const std::string& target, std::string& created) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    created = target + ".new-" + std::to_string(QRandomGenerator::global()->generate());
    UniqueFd fd(::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.valid() || errno != EEXIST) return fd;
  }
  return UniqueFd();
}

}  // namespace

std::optional<std::string> ReadAllFrom(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

std::optional<std::string> ReadAllFromStart(int fd) {
  std::string bytes;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<size_t>(got));
    at += got;
  }
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes) {
  const std::optional<std::string> target = FileToReplace(path);
  if (!target || !MayReplace(*target)) return false;

  std::string temporary;
  UniqueFd fd = CreateUniqueBeside(*target, temporary);
  if (!fd.valid()) return false;
  TemporaryFileGuard guard(temporary);

  struct stat old {};
  if (::stat(target->c_str(), &old) == 0) {
    // Owner first: a change of owner may clear the mode's set-id bits.
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      // Only root may give a file away; the saving user then owns the new file.
    }
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return false;
  }

  if (!WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) return false;
  if (::rename(temporary.c_str(), target->c_str()) != 0) return false;
  guard.Keep();

  // The rename itself reaches the disk with the directory.
  const UniqueFd directory(::open(DirectoryOf(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid()) ::fsync(directory.get());
  return true;
}

}  // namespace norvane
