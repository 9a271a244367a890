#pragma once

// The move into the message's own Maildir: MoveDir names a folder (".Junk") that every Maildir
// beneath the watched directory may have, so each user's spam lands where that user looks.

#include <string>

#include "processing/own_files.h"
#include "processing/verdict/message_copy.h"
#include "settings/ini_rec.h"
#include "store/message_file.h"

namespace norvane {

// Whether message already lies in the folder MoveDir of its Maildir (then it is marked there).
bool InOwnFolder(const TIniRec& settings, const MessageFile& message);

// Delivers the output into the folder MoveDir of the Maildir that holds message: the Maildir is
// the directory of the message's new/, or the one above when that is a folder of its own; it must
// lie beneath DirToMonitor with no link on the way and be the very directory the message was
// opened in. A missing folder is added to the Maildir's subscriptions and made like its siblings.
// The copy is claimed in ownFiles (when given) before it gets a name. Name empty on failure or a
// refused claim, with the reason (when given). Any thread.
PlacedCopy PlaceInOwnFolder(const TIniRec& settings, const MessageFile& message, const std::string& outputFile,
                            OwnFiles* ownFiles, std::string* reason);

}  // namespace norvane
