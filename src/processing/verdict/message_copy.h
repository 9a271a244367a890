#pragma once

// The steps that both store layouts' spam actions are made of: a complete copy of SpamAssassin's
// output that nobody can see before it is whole, and the removal of the scanned message's name.

#include <sys/stat.h>

#include <string>

#include "tools/message_file.h"
#include "tools/unique_fd.h"

namespace norvane {

// The end of the result text when the message's name holds another file by now.
inline constexpr const char* kReplacedDuringScan = "Message file was replaced during the scan; left alone.";

// A complete copy that was given a name: name in dir, path for the ledger; name is empty when
// the copy could not be placed (nothing of it is left then).
struct PlacedCopy {
  UniqueFd dir;
  std::string name;
  std::string path;
  struct stat st {};
};

// The output as a complete, flushed unnamed file in dirFd with the message's owner, group and
// mode; invalid on failure. Any thread.
UniqueFd CompleteCopy(int dirFd, const std::string& outputFile, const MessageFile& message);

// Makes a new directory entry durable; file systems that cannot sync a directory have nothing to flush.
bool SyncDirectory(int dirFd);

// Removes the message's name only while it names the scanned file. Empty when done, else the
// failure text after the action's prefix ("Mark action: ").
std::string RemoveMessage(const MessageFile& message, const std::string& action);

}  // namespace norvane
