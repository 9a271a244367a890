/*
 * Settles what a cut-off action left behind by weighing evidence on disk, and removes a file only
 * when another holds the message. Both resolvers first open the file's directory beneath the
 * watched one and then work through that descriptor and the bare name, so a directory swapped
 * later does not redirect them. ResolveLeftover goes by the mark, by what stands under the
 * original name and by a search for a marked copy with the same body; ResolveClaimedCopy goes by
 * the claim's two predicates and the link count. Where the evidence is lacking or a system call
 * fails, the file stays.
 */
#include "processing/cleanup/leftover_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string_view>

#include "store/mailbox_of.h"
#include "store/message_file.h"
#include "tools/paths.h"
#include "tools/unique_fd.h"
#include "tools/whole_file.h"

namespace norvane {

namespace {
constexpr std::string_view kTag = ".norvane-";
constexpr size_t kHexDigits = 16;
// The copy is placed just before or after its message is set aside; a slow disk may take a while.
constexpr std::int64_t kCopyWindowNs = 600LL * 1'000'000'000;

// The change time rather than the modification time: programs can set the latter at will, so it
// tells little about when a file was put in place.
std::int64_t ChangedNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
}

struct OpenFile {
  UniqueFd fd;
  struct stat st {};
};

// Gives an invalid descriptor for whatever is not a regular file. O_NOFOLLOW refuses a link, and
// O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The type is checked on the
// descriptor, so st describes the very file that is read later.
OpenFile OpenRegular(int dirFd, const std::string& name) {
  OpenFile file{UniqueFd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)), {}};
  if (file.fd.valid() && (::fstat(file.fd.get(), &file.st) != 0 || !S_ISREG(file.st.st_mode))) file.fd.reset();
  return file;
}

// Rewinds first, so the result does not depend on where an earlier reader left the offset. A
// failed read gives the same empty text as an empty file; ResolveLeftover takes neither as proof
// of a copy.
std::string ContentOf(const OpenFile& file) {
  if (!file.fd.valid() || ::lseek(file.fd.get(), 0, SEEK_SET) != 0) return {};
  return ReadAllFrom(file.fd.get()).value_or(std::string());
}

// The message's body, which a marked copy holds as it was: what follows its header block, or all
// of a message that has none.
std::string BodyOf(const std::string& message) {
  // With LF line ends, "A: b\n\nHi" gives "Hi". With CRLF line ends the blank line reads
  // "\r\n\r\n", which holds no "\n\n", so the second separator finds it.
  for (const std::string_view end : {"\n\n", "\r\n\r\n"}) {
    const size_t at = message.find(end);
    if (at != std::string::npos) return message.substr(at + end.size());
  }
  return message;
}

// A marked copy of ours in dir, placed within the window around changedNs, that holds body.
bool SealedCopyIn(const std::string& dir, const std::string& body, std::int64_t changedNs, const OwnMark& mark) {
  const std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.c_str()), &::closedir);
  if (!stream) return false;
  while (const dirent* entry = ::readdir(stream.get())) {
    // Besides "." and "..", this passes over the hidden files themselves, so a leftover is not
    // taken for its own finished copy.
    if (entry->d_name[0] == '.') continue;
    const OpenFile file = OpenRegular(::dirfd(stream.get()), entry->d_name);
    if (!file.fd.valid()) continue;
    const std::int64_t made = ChangedNs(file.st);
    // The window reaches 600 seconds both ways: for a file set aside at second 1000, copies
    // changed from second 400 to 1600 count. Testing this before the mark and the body spares
    // reading the other files of a large folder.
    if (made > changedNs + kCopyWindowNs || made < changedNs - kCopyWindowNs) continue;
    if (mark.carries(file.fd.get()) && ContentOf(file).find(body) != std::string::npos) return true;
  }
  return false;
}
// dir opened beneath watched with no link on the way: a mailbox owner cannot steer the clean-up
// elsewhere by swapping a directory for a link.
UniqueFd OpenBeneath(const std::string& watched, const std::string& dir) {
  // The closing slash makes the prefix test stop at a directory boundary: with watched "/mail",
  // "/mail/ann/cur" becomes "ann/cur", while "/mail2/cur" is refused.
  const std::string root = watched.ends_with('/') ? watched : watched + "/";
  const bool itself = dir + "/" == root;
  if (!itself && !dir.starts_with(root)) return UniqueFd();
  const std::string relative = itself ? std::string(".") : dir.substr(root.size());
  const UniqueFd rootFd(::open(watched.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return rootFd.valid() ? OpenDirectoryBeneath(rootFd.get(), relative) : UniqueFd();
}

struct Place {
  UniqueFd dir;
  std::string name;
};

// A path without a slash, or one whose directory cannot be opened beneath watched, comes back with
// an invalid dir, which callers must check before they use name.
Place PlaceBeneath(const std::string& watched, const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return {OpenBeneath(watched, path.substr(0, slash)), path.substr(slash + 1)};
}
}  // namespace

std::optional<std::string> HiddenNameFor(const std::string& name) {
  // The shortest name accepted has 27 characters: a dot, one character of the original name, 9 of
  // the tag and 16 digits. ".a.norvane-0123456789abcdef" puts tag at 2 and gives "a".
  if (name.size() < 2 + kTag.size() + kHexDigits || name.front() != '.') return std::nullopt;
  const size_t tag = name.size() - kHexDigits - kTag.size();
  if (name.compare(tag, kTag.size(), kTag) != 0) return std::nullopt;
  for (size_t i = tag + kTag.size(); i < name.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(static_cast<unsigned char>(name[i])))
      return std::nullopt;
  std::string original = name.substr(1, tag - 1);
  // The result is used as a file name within the directory, where these two would mean
  // directories.
  if (original.empty() || original == "." || original == "..") return std::nullopt;
  return original;
}

// The result holds a reference to mark, not a copy, so mark must outlive it.
LeftoverPlaces PlacesFor(const OwnMark& mark, const TIniRec& settings, const std::string& path) {
  if (!MovesToOwnFolder(settings)) return {mark, settings.DirToMonitor, settings.MoveDir};
  return {mark, settings.DirToMonitor, WithSlash(MailboxOf(path)) + settings.MoveDir};
}

LeftoverFate ResolveLeftover(const std::string& path, const LeftoverPlaces& places) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
  const std::string hidden = path.substr(slash + 1);
  const std::optional<std::string> name = HiddenNameFor(hidden);
  const UniqueFd dirFd = OpenBeneath(places.watched, dir);
  const OpenFile left = dirFd.valid() ? OpenRegular(dirFd.get(), hidden) : OpenFile{};
  if (!name || !left.fd.valid()) return LeftoverFate::Kept;
  const bool leftMarked = places.mark.carries(left.fd.get());
  const OpenFile message = OpenRegular(dirFd.get(), *name);
  struct stat any {};
  // Tells a free name from one held by something that OpenRegular refuses, such as a link or a
  // directory. In both cases message is invalid, but only a free name allows the removal of a
  // marked copy or the rename back.
  const bool named = ::fstatat(dirFd.get(), name->c_str(), &any, AT_SYMLINK_NOFOLLOW) == 0;
  const auto remove = [&](LeftoverFate fate) {
    return ::unlinkat(dirFd.get(), hidden.c_str(), 0) == 0 ? fate : LeftoverFate::Kept;
  };

  if (leftMarked) {
    // Ours, made for a message that stands unmarked under its name, or is gone.
    if (!named || (message.fd.valid() && !places.mark.carries(message.fd.get()))) return remove(LeftoverFate::RemovedCopy);
    return LeftoverFate::Kept;
  }
  const std::string body = BodyOf(ContentOf(left));
  // An empty body is found in every file, so it would make an unrelated marked file pass for the
  // copy. Such a leftover can only be put back or kept.
  if (!body.empty()) {
    const std::int64_t setAside = ChangedNs(left.st);
    const bool copied = SealedCopyIn(dir, body, setAside, places.mark) ||
                        (!places.moveDir.empty() && (SealedCopyIn(places.moveDir, body, setAside, places.mark) ||
                                                     SealedCopyIn(places.moveDir + "/new", body, setAside, places.mark)));
    if (copied) return remove(LeftoverFate::RemovedDone);
  }
  if (named) return LeftoverFate::Kept;
  // RENAME_NOREPLACE covers the time since the check above: a file that has taken the name
  // meanwhile is not overwritten, and the leftover stays hidden.
  return ::renameat2(dirFd.get(), hidden.c_str(), dirFd.get(), name->c_str(), RENAME_NOREPLACE) == 0
             ? LeftoverFate::PutBack
             : LeftoverFate::Kept;
}

// The copy is identified from its open descriptor before the message is looked at. It goes when
// the claimed path still holds a regular file that isMessage accepts, or when the copy has a
// second link. With the message gone and a link count of 1, it is Kept.
CopyFate ResolveClaimedCopy(const std::string& path, const std::string& watched, const CopyClaim& claim) {
  const Place copy = PlaceBeneath(watched, path);
  const OpenFile file = copy.dir.valid() ? OpenRegular(copy.dir.get(), copy.name) : OpenFile{};
  if (!file.fd.valid() || !claim.isCopy(file.st)) return CopyFate::NotTheCopy;
  const Place message = PlaceBeneath(watched, claim.messagePath);
  struct stat st {};
  const bool messageStands = message.dir.valid() &&
                             ::fstatat(message.dir.get(), message.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                             S_ISREG(st.st_mode) && claim.isMessage(st);
  // Another link holds the same copy: removing this name loses nothing.
  if (!messageStands && file.st.st_nlink < 2) return CopyFate::Kept;
  return RemoveIfStillNamed(copy.dir.get(), copy.name, file.st) == NameStep::Done ? CopyFate::Removed : CopyFate::Kept;
}

}  // namespace norvane
