#pragma once

// Which files below the watched directory are messages. Message files: a name whose extension
// (the text from its last dot) is exactly MessageExtention. Maildirs: any name not starting with
// a dot in the new/ of a Maildir (a directory holding new/, cur/ and tmp/); with the subtree
// watched in every Maildir below the watched directory, else in the watched directory's own new/.
// What lies in tmp/ (still being written) and cur/ (seen by a client) is never a message.

#include <string>

#include "settings/ini_rec.h"

namespace norvane {

struct MessageRule {
  bool maildir = false;
  bool subtree = false;
  std::string extension;

  static MessageRule Of(const TIniRec& settings);

  // A file's last path component alone could name a message.
  bool nameFits(const std::string& name) const;
  // relative: a file's path below the directory watched. Looks at the disk for Maildirs. Any thread.
  bool isMessage(const std::string& watched, const std::string& relative) const;
  // Whether a walk enters the subdirectory name of a directory (isMaildir: that directory is a Maildir).
  bool enters(bool isMaildir, const std::string& name) const;
};

// True when dir (relative to dirFd; a path with AT_FDCWD) holds the directories new/, cur/ and
// tmp/, none of them a link. Any thread.
bool IsMaildir(int dirFd, const std::string& dir);

}  // namespace norvane
