#pragma once

// What is done with a message that SpamAssassin flagged as spam, by the setting SpamAction.
// No message is lost: a step that fails leaves the message as it was, removes any partial copy,
// and its result text says which step failed. message is the file that was scanned, held open
// with its directory: every step acts relative to that directory and only on that file; when its
// name holds another file by now, that file is left alone ("... action: Message file was replaced
// during the scan; left alone."). outputFile is SpamAssassin's output for the message. Copies are
// written as unnamed files (O_TMPFILE), complete and flushed before they get a name; ownFiles (when
// given) is asked to claim what the action will leave before the store changes (OwnFiles). When a step
// fails for a reason of the system's and reason is given, it receives that reason (SystemReasonText:
// the step, the file or directory, the error's text); the result text stays as it is.

#include <cstdint>
#include <string>

#include "processing/own_files.h"
#include "processing/processing_context.h"
#include "settings/ini_rec.h"
#include "store/message_file.h"

namespace norvane {

// Deletes message and output when pointsText converts, DoSpamDelPoints is set and the points reach
// SpamDelPoints; otherwise exchanges the message for the output in one step, keeping the message's
// owner, group and mode (the output file stays). No other file beside the message is touched.
// With Maildirs the output takes a new name in the message's new/ instead (MarkInMaildir). The
// marked file is registered in ownFiles (when given). Any thread; file calls only.
std::string MarkAction(const TIniRec& settings, const MessageFile& message, const std::string& outputFile,
                       const std::string& pointsText, OwnFiles* ownFiles = nullptr, std::string* reason = nullptr);

// Deletes the message, then the output. Any thread.
std::string DeleteAction(const MessageFile& message, const std::string& outputFile, OwnFiles* ownFiles = nullptr,
                         std::string* reason = nullptr);

// Deletes the output only. Any thread.
std::string IgnoreAction(const std::string& outputFile, std::string* reason = nullptr);

// Copies the output into a new spam_<n> file in MoveDir (with Maildirs: delivered into the Maildir
// MoveDir, PlaceInMaildir; with a folder name as MoveDir, into that folder of the message's own
// Maildir, PlaceInOwnFolder, or marked where it lies when it is there already) with the message's owner, group and
// mode, makes it durable, then deletes the message and the output; the new file is registered in ownFiles (when given),
// which the ledger then knows as our own. Any thread.
std::string MoveAction(const TIniRec& settings, const MessageFile& message, const std::string& outputFile,
                       OwnFiles* ownFiles, std::string* reason = nullptr);

// The action that ctx.settings.SpamAction names; any other value does nothing and gives an empty text.
// With KeepOriginals above 0 an action other than Ignore first keeps the message's original
// (OriginalsStore); when it cannot, the message is left alone ("Spam action: Original could not be
// kept; message left alone."). Main thread.
std::string DoSpamAction(const ProcessingContext& ctx, const MessageFile& message, const std::string& outputFile,
                         const std::string& pointsText, std::string* reason = nullptr);

}  // namespace norvane
