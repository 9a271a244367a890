#pragma once

// The spam actions' Maildir steps. A Maildir file's name carries its size (S=, W=) and its unique
// part names one delivery, so a changed message takes a new name: the output is delivered the
// Maildir way (named in tmp/, moved to new/), keeping the old name's flags (":2,..."). A step
// that fails for a reason of the system's gives that reason to reason (when given), naming the
// Maildir's directory or the file it was about.

#include <string>

#include "processing/own_files.h"
#include "processing/verdict/message_copy.h"
#include "store/message_file.h"

namespace norvane {

// Delivers the output beside the message, in the new/ of the Maildir that holds it, then removes
// the message's name while it still names the scanned file; when it does not (or is gone), the
// delivered copy goes again and the message's file is left alone. The new file is registered in
// ownFiles (when given). Returns the mark action's result text. Any thread.
std::string MarkInMaildir(const MessageFile& message, const std::string& outputFile, OwnFiles* ownFiles,
                          std::string* reason = nullptr);

// Delivers the output into the Maildir moveDir (its tmp/, new/ and cur/ made when missing) with
// the message's owner, group and mode. Any thread.
PlacedCopy PlaceInMaildir(const std::string& moveDir, const MessageFile& message, const std::string& outputFile,
                          OwnFiles* ownFiles, std::string* reason);

}  // namespace norvane
