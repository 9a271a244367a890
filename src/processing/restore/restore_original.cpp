#include "processing/restore/restore_original.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "store/maildir_name.h"
#include "store/message_file.h"
#include "store/unique_file_name.h"
#include "tools/norvane_error.h"
#include "tools/paths.h"
#include "tools/whole_file.h"

namespace norvane {

namespace {
// Names made at the same microsecond by other deliveries are taken; a few tries find a free one.
constexpr int kMaildirNameTries = 8;

bool IsNumber(const std::string& text) {
  return !text.empty() && text.size() < 19 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A path below root: its folder relative to root ("." for root itself) and its name.
struct Below {
  std::string dir;
  std::string name;
};

std::optional<Below> BelowRoot(const std::string& root, const std::string& path) {
  const std::string base = WithSlash(root);
  if (root.empty() || !path.starts_with(base) || path.size() == base.size()) return std::nullopt;
  const std::string relative = path.substr(base.size());
  const size_t slash = relative.rfind('/');
  if (slash == std::string::npos) return Below{".", relative};
  return Below{relative.substr(0, slash), relative.substr(slash + 1)};
}

std::string Parent(const std::string& relative) {
  const size_t slash = relative.rfind('/');
  return slash == std::string::npos ? "." : relative.substr(0, slash);
}

std::string PathOf(const std::string& root, const std::string& relative, const std::string& name) {
  return relative == "." ? WithSlash(root) + name : WithSlash(root) + relative + "/" + name;
}

UniqueFd OpenRoot(const std::string& root) {
  return UniqueFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// A folder the original may go to, open beneath the watched directory.
struct Folder {
  UniqueFd fd;
  std::string relative;
};

// The scanned message's folder; when it is gone, the nearest one above (for Maildirs: the new/
// of the nearest Maildir above, the user's INBOX for a Maildir++ folder). A folder that is there
// but cannot be reached (a link in its place) is refused: invalid, errno set.
Folder TargetFolder(int rootFd, const std::string& scannedIn, bool maildir) {
  Folder folder{OpenDirectoryBeneath(rootFd, scannedIn), scannedIn};
  if (folder.fd.valid() || (errno != ENOENT && errno != ENOTDIR)) return folder;
  std::string above = maildir && scannedIn.ends_with("new") ? Parent(scannedIn) : scannedIn;
  while (above != ".") {
    above = Parent(above);
    folder.relative = maildir ? (above == "." ? "new" : above + "/new") : above;
    folder.fd = OpenDirectoryBeneath(rootFd, folder.relative);
    if (folder.fd.valid() || (errno != ENOENT && errno != ENOTDIR)) return folder;
  }
  return folder;
}

// The unnamed file made whole: the original's bytes, owner, group, mode and mtime, on disk.
bool WriteOriginal(int fd, const KeptOriginal& kept) {
  if (!WriteAll(fd, kept.bytes)) return false;
  if (::fchown(fd, kept.owner, kept.group) != 0 || ::fchmod(fd, kept.mode & 07777) != 0) return false;
  const struct timespec times[2] = {kept.modified, kept.modified};
  return ::futimens(fd, times) == 0 && ::fsync(fd) == 0;
}

std::int64_t CrlfSize(const std::string& bytes) {
  std::int64_t size = static_cast<std::int64_t>(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) ++size;
  return size;
}

// The restored file where it lies, found again when a restore was cut short.
struct Placed {
  UniqueFd dir;
  std::string relative;
  std::string name;
};

std::optional<Placed> FindRestored(int rootFd, const std::string& root, const LedgerRow& row) {
  if (!row.restored) return std::nullopt;
  for (const std::string& path : {row.restoredPath, row.entry.path}) {
    const std::optional<Below> below = BelowRoot(root, path);
    if (!below) continue;
    UniqueFd dir = OpenDirectoryBeneath(rootFd, below->dir);
    struct stat st {};
    if (dir.valid() && ::fstatat(dir.get(), below->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        IdentityFrom(st).sameFile(*row.restored))
      return Placed{std::move(dir), below->dir, below->name};
  }
  return std::nullopt;
}

// The name in dir that starts with prefix and names the copy; empty when there is none.
std::string NameOfCopy(int dir, const std::string& prefix, const FileIdentity& copy) {
  const int listing = ::dup(dir);
  DIR* entries = listing < 0 ? nullptr : ::fdopendir(listing);
  if (!entries) {
    if (listing >= 0) ::close(listing);
    return {};
  }
  std::string found;
  while (const dirent* entry = ::readdir(entries)) {
    struct stat st {};
    if (std::string_view(entry->d_name).starts_with(prefix) &&
        ::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && IdentityFrom(st).sameFile(copy))
      found = entry->d_name;
  }
  ::closedir(entries);
  return found;
}

// What became of Norvane's copy.
enum class CopyStep { Removed, Gone, Changed, Outside, Failed };

// Removes name from dir while it names the copy; path is the copy's path for the reason.
CopyStep RemoveNamedCopy(int dir, const std::string& name, const std::string& path, const FileIdentity& copy,
                         std::string& reason) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return CopyStep::Gone;
    Blame(&reason, "read", path);
    return CopyStep::Failed;
  }
  if (!IdentityFrom(st).sameFile(copy)) return CopyStep::Changed;
  switch (RemoveIfStillNamed(dir, name, st)) {
    case NameStep::Done:
      if (::fsync(dir) != 0 && errno != EINVAL) Blame(&reason, "flush", path);
      return reason.empty() ? CopyStep::Removed : CopyStep::Failed;
    case NameStep::Missing:
      return CopyStep::Gone;
    case NameStep::Replaced:
      return CopyStep::Changed;
    case NameStep::Failed:
      break;
  }
  Blame(&reason, "delete", path);
  return CopyStep::Failed;
}

CopyStep RemoveCopy(const TIniRec& settings, const LedgerRow& row, std::string& reason) {
  const std::string& path = row.entry.leftPath;
  if (!row.entry.left || path.empty()) return CopyStep::Gone;
  const FileIdentity& copy = *row.entry.left;
  std::string root = settings.DirToMonitor;
  std::optional<Below> below = BelowRoot(root, path);
  if (!below) below = BelowRoot(root = settings.MoveDir, path);
  if (!below) return CopyStep::Outside;
  const UniqueFd rootFd = OpenRoot(root);
  const UniqueFd dir = rootFd.valid() ? OpenDirectoryBeneath(rootFd.get(), below->dir) : UniqueFd();
  if (!dir.valid()) {
    if (errno == ENOENT) return CopyStep::Gone;
    Blame(&reason, "open", path);
    return CopyStep::Failed;
  }
  const CopyStep step = RemoveNamedCopy(dir.get(), below->name, path, copy, reason);
  if (step != CopyStep::Gone) return step;
  // A removal cut short left the copy under the private name it was renamed to beside its own.
  const std::string hidden = NameOfCopy(dir.get(), "." + below->name.substr(0, 200) + ".norvane-", copy);
  if (!hidden.empty()) return RemoveNamedCopy(dir.get(), hidden, path, copy, reason);
  // A mail client that saw a Maildir copy moved it from new/ to cur/, the unique part of its name kept.
  if (below->dir != "new" && !below->dir.ends_with("/new")) return CopyStep::Gone;
  const std::string maildir = Parent(below->dir);
  const UniqueFd cur = OpenDirectoryBeneath(rootFd.get(), maildir == "." ? "cur" : maildir + "/cur");
  const std::string seen = cur.valid() ? NameOfCopy(cur.get(), below->name.substr(0, below->name.find(':')), copy) : "";
  return seen.empty() ? CopyStep::Gone : RemoveNamedCopy(cur.get(), seen, path, copy, reason);
}

// Names the whole unnamed file in the folder: its own name when free, else a free one beside; the
// ledger learns each name before the file takes it. Empty on failure.
std::string NameOriginal(Ledger& ledger, std::int64_t id, const TIniRec& settings, const Folder& folder,
                         const std::string& ownName, int fd, const KeptOriginal& kept, int& error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = errno;
    return {};
  }
  const FileIdentity identity = IdentityFrom(st);
  const auto claim = [&](const std::string& name) {
    if (!ledger.restoring(id, PathOf(settings.DirToMonitor, folder.relative, name), identity)) return ECANCELED;
    return LinkUnnamedFile(fd, folder.fd.get(), name) ? 0 : errno;
  };
  error = claim(ownName);
  if (error == 0) return ownName;
  if (error != EEXIST) return {};
  if (UsesMaildir(settings)) {
    const MaildirNameTraits like = ReadMaildirName(ownName);
    for (int i = 0; i < kMaildirNameTries; ++i) {
      const std::string name = NewMaildirName(like, static_cast<std::int64_t>(kept.bytes.size()), CrlfSize(kept.bytes));
      error = claim(name);
      if (error == 0) return name;
      if (error != EEXIST) return {};
    }
    return {};
  }
  const std::string& ext = settings.MessageExtention;
  const bool hasExt = !ext.empty() && ownName.size() > ext.size() && ownName.ends_with(ext);
  return ClaimUniqueName(folder.fd.get(), hasExt ? ownName.substr(0, ownName.size() - ext.size()) : ownName,
                         hasExt ? ext : "", [&](const std::string& name) { return error = claim(name); });
}

RestoreResult Fail(const std::string& text) { return {false, text}; }
}  // namespace

RestoreResult RestoreOriginal(Ledger& ledger, const OriginalsStore& originals, const TIniRec& settings,
                              const std::string& which, std::int64_t nowMs) {
  const std::optional<LedgerRow> row = IsNumber(which) ? ledger.row(std::stoll(which)) : ledger.rowByPath(which);
  if (!row) return Fail("Nothing to restore: the ledger knows no message \"" + which + "\".");
  if (row->restoredAtMs) return {true, "Already restored: " + row->restoredPath + " (nothing done)."};
  const std::string& path = row->entry.path;
  if (!ActedOn(*row)) return Fail("Nothing to restore: the spam action left " + path + " as it was.");
  std::string reason;
  const std::optional<KeptOriginal> kept = originals.read(KeptKey(row->entry.handled), &reason);
  if (!kept) return Fail("No original of " + path + " is kept (" + reason + "); it cannot be restored.");

  const std::string& root = settings.DirToMonitor;
  const std::optional<Below> scanned = BelowRoot(root, path);
  const UniqueFd rootFd = OpenRoot(root);
  if (!scanned || !rootFd.valid())
    return Fail("Cannot restore " + path + ": it lies outside the watched directory " + root + ".");

  std::optional<Placed> placed = FindRestored(rootFd.get(), root, *row);
  if (!placed) {
    Folder folder = TargetFolder(rootFd.get(), scanned->dir, UsesMaildir(settings));
    if (!folder.fd.valid() && errno != ENOENT && errno != ENOTDIR)
      return Fail("Cannot restore " + path + ": " + SystemReasonText("open", PathOf(root, scanned->dir, ""), errno));
    if (!folder.fd.valid()) return Fail("Cannot restore " + path + ": its folder and every folder above it are gone.");
    const std::string folderPath = PathOf(root, folder.relative, "");
    const UniqueFd file = CreateUnnamedFile(folder.fd.get());
    if (!file.valid() || !WriteOriginal(file.get(), *kept))
      return Fail("Cannot restore " + path + ": " + SystemReasonText("write a file in", folderPath, errno));
    int error = 0;
    const std::string name = NameOriginal(ledger, row->id, settings, folder, scanned->name, file.get(), *kept, error);
    if (error == ECANCELED) return {true, "Already restored: " + path + " (nothing done)."};
    if (name.empty()) return Fail("Cannot restore " + path + ": " + SystemReasonText("name a file in", folderPath, error));
    if (::fsync(folder.fd.get()) != 0 && errno != EINVAL)
      return Fail("Cannot restore " + path + ": " + SystemReasonText("flush", folderPath, errno));
    placed = Placed{std::move(folder.fd), folder.relative, name};
  }

  reason.clear();
  const CopyStep copy = RemoveCopy(settings, *row, reason);
  if (copy == CopyStep::Failed)
    return Fail("Restored " + PathOf(root, placed->relative, placed->name) + ", but Norvane's copy could not be removed (" +
                reason + "); run the restore again.");
  // The copy held the message's own name: now that it is gone the original takes it back. Only in
  // its own folder, where a restore cut short after the rename finds it again under that name.
  if (placed->name != scanned->name && placed->relative == scanned->dir &&
      ::renameat2(placed->dir.get(), placed->name.c_str(), placed->dir.get(), scanned->name.c_str(),
                  RENAME_NOREPLACE) == 0) {
    placed->name = scanned->name;
    ::fsync(placed->dir.get());
  }
  const std::string restoredPath = PathOf(root, placed->relative, placed->name);
  if (!ledger.restored(row->id, restoredPath, nowMs)) return {true, "Already restored: " + restoredPath + " (nothing done)."};
  std::string text = "Restored: " + restoredPath + ".";
  if (copy == CopyStep::Changed) text += " Norvane's copy " + row->entry.leftPath + " was changed since; it was left.";
  if (copy == CopyStep::Outside) text += " Norvane's copy " + row->entry.leftPath + " lies elsewhere; it was left.";
  return {true, text};
}

}  // namespace norvane
