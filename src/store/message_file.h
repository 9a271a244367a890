#pragma once

// A message file reached beneath its root with no symbolic link on the way, held open with its
// directory, so that every later step acts on this file in this directory whatever happens to the
// path meanwhile (a directory swapped for a link, the name renamed over).

#include <sys/stat.h>

#include <string>

#include "tools/unique_fd.h"

namespace norvane {

struct MessageFile {
  std::string path;  // as queued
  UniqueFd dir;      // the directory that holds it
  UniqueFd above;    // the directory above dir, when dir is named new (a Maildir's): opened with it
  std::string name;  // its name in dir
  UniqueFd file;     // read-only
  struct stat st {};
};

enum class MessageOpen { Opened, Missing, NotRegular };

// A directory below the directory fd root (relative), with no link and no ".." escape on the way
// (openat2 RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS); invalid with errno set on failure.
UniqueFd OpenDirectoryBeneath(int root, const std::string& relative);

// Opens the directory of path beneath root (openat2 RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) and
// then the file in it without following a link. A path outside root is opened beneath its own
// directory. NotRegular: a link (in any component), device, FIFO or directory. Raises NorvaneError
// with the system error text naming the path for any other failure. Any thread.
MessageOpen OpenMessageBeneath(const std::string& root, const std::string& path, MessageFile& message);

// What became of a step that acts on the name only while it still names the opened file.
// Missing: nothing stands under the name any more. Failed: errno says why.
enum class NameStep { Done, Replaced, Missing, Failed };

// Removes message.name from message.dir when it still names message.file: the name is renamed
// away to a private one first and judged there, so nothing can slip in between. Another file found
// under the name is put back untouched (Replaced). Any thread.
NameStep RemoveIfStillNamed(const MessageFile& message);
// The same for name in dir while it names the file like.
NameStep RemoveIfStillNamed(int dir, const std::string& name, const struct stat& like);

// Renames message.name away to a private hidden name in message.dir (aside) while it names
// message.file, so that an action can place the message's copy before the message goes and a kill
// in between leaves it findable. Another file found under the name is put back (Replaced). Any thread.
NameStep SetAsideIfStillNamed(const MessageFile& message, std::string& aside);
// Gives the file set aside its name back, never over another file; false (errno set) on failure.
bool PutBack(const MessageFile& message, const std::string& aside);

// Puts the complete, flushed file replacement (an unnamed O_TMPFILE in message.dir) in place of
// the message while the name still names message.file: linked under a private name, exchanged with
// the name in one step, then judged; another file found under the name is exchanged back
// (Replaced) and the replacement dropped. Any thread.
NameStep ReplaceIfStillNamed(const MessageFile& message, int replacement);

// A new unnamed file in dirFd (O_TMPFILE, mode 0600): nobody can see or open it until it is
// linked. Invalid on failure (errno set). Any thread.
UniqueFd CreateUnnamedFile(int dirFd);

// A hidden, unguessable name made from name, for a file or directory nobody else may own. Any thread.
std::string PrivateName(const std::string& name);

// Gives the unnamed file fd the name in dirFd; fails with EEXIST rather than replace a file.
bool LinkUnnamedFile(int fd, int dirFd, const std::string& name);

}  // namespace norvane
