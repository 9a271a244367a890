#pragma once

// A Maildir's tmp/ and new/, and a delivery into them: a complete file is named in tmp/ and
// then moved to new/ under a fresh unique name, so readers of new/ never see it half-made.

#include <sys/stat.h>

#include <string>

#include "store/maildir_name.h"
#include "store/message_file.h"
#include "tools/unique_fd.h"

namespace norvane {

struct MaildirDirs {
  UniqueFd tmp;
  UniqueFd fresh;  // new/
};

// The tmp/ of the Maildir whose new/ holds message (no link on the way from the directory that
// held that new/ when the message was opened); invalid when the message lies in no Maildir's new/.
// Any thread.
UniqueFd OpenMaildirTmp(const MessageFile& message);

// The Maildir at path (the administrator's choice: links in path are followed, none below it):
// tmp/, new/ and cur/ are made when missing, mode 0700, owned like path itself so that its mail
// user can use them. False on failure, with the reason (when given) naming the directory. Any thread.
bool OpenMaildirMaking(const std::string& path, MaildirDirs& maildir, std::string* reason);

// The same in the directory dir (path, for the reason) with no link followed: what is made gets
// owner's owner and group and mode. Any thread.
bool OpenMaildirDirsMaking(int dir, const std::string& path, const struct stat& owner, mode_t mode,
                           MaildirDirs& maildir, std::string* reason);

// Names the complete unnamed file fd (made in tmpDir) in tmp/ and moves it to newDir under a new
// name after like (its S= and W= with fd's sizes); returns that name, or empty on failure, when
// nothing of it is left in either directory and the reason (when given) names the directory of
// the Maildir maildir where the step failed. Any thread.
std::string DeliverToMaildir(int fd, const std::string& maildir, int tmpDir, int newDir, const MaildirNameTraits& like,
                             std::string* reason);

}  // namespace norvane
