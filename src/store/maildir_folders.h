#pragma once

// A Maildir++ folder of a user's Maildir (".Junk" beside new/, cur/ and tmp/), made when missing
// the way the mail server would have made it, and the Maildir's subscriptions file that tells
// IMAP clients which folders to list.

#include <sys/stat.h>

#include <string>

#include "store/maildir_dirs.h"

namespace norvane {

// The folder named folder (a Maildir++ folder name, ".Junk") of the Maildir whose directory is
// root (rootPath, for the reason): its tmp/ and new/ open in dirs. A missing folder is made in
// root's tmp/ under a private name with its tmp/, new/, cur/ and maildirfolder, owned and moded
// like root's cur/, and renamed into place complete, so a crash never leaves half a folder. A link in the folder's
// place is refused. False on failure with the reason (when given) naming the directory. Any thread.
bool OpenMaildirFolderMaking(int root, const std::string& rootPath, const std::string& folder, MaildirDirs& dirs,
                             std::string* reason);

// Adds folder (".Junk" is listed as "Junk") to root's subscriptions file unless a line already
// names it. Under the mail server's own lock (subscriptions.lock, which holds the new list until it
// is renamed over the old one) so that neither loses the other's change, and readers see the old
// list or the whole new one; it keeps the old file's owner and mode (a new one takes cur/'s owner,
// mode 0600). A lock held by another process is not waited for: the step fails. A link in the file's place, a file with a second name and one too large
// for a list of names are refused. Any thread.
bool SubscribeMaildirFolder(int root, const std::string& rootPath, const std::string& folder, std::string* reason);

}  // namespace norvane
