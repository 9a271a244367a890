#pragma once

// What is done with a message that SpamAssassin flagged as spam, by the setting SpamAction.
// No message is lost: a step that fails leaves the message as it was, removes any partial copy,
// and its result text says which step failed. outputFile is SpamAssassin's output for the message.

#include <cstdint>
#include <string>

#include "processing/own_files.h"
#include "processing/processing_context.h"
#include "settings/ini_rec.h"

namespace norvane {

enum SpamActionValue : int32_t { kSpamMark = 1, kSpamDelete = 2, kSpamIgnore = 3, kSpamMove = 4 };

// Deletes message and output when pointsText converts, DoSpamDelPoints is set and the points reach
// SpamDelPoints; otherwise replaces the message by the output in one rename, keeping the message's
// owner, group and mode (the output file stays). Any thread; file calls only.
std::string MarkAction(const TIniRec& settings, const std::string& MessagePath, const std::string& outputFile,
                       const std::string& pointsText);

// Deletes the message, then the output. Any thread.
std::string DeleteAction(const std::string& MessagePath, const std::string& outputFile);

// Deletes the output only. Any thread.
std::string IgnoreAction(const std::string& outputFile);

// Copies the output into a new spam_<n> file in MoveDir, makes it durable, then deletes the message and
// the output; the new file is registered in ownFiles (when given), which the ledger then knows as our own. Any thread.
std::string MoveAction(const TIniRec& settings, const std::string& MessagePath, const std::string& outputFile,
                       OwnFiles* ownFiles);

// The action that ctx.settings.SpamAction names; any other value does nothing and gives an empty text.
// Main thread.
std::string DoSpamAction(const ProcessingContext& ctx, const std::string& MessagePath, const std::string& outputFile,
                         const std::string& pointsText);

}  // namespace norvane
