#pragma once

// The steps that both store layouts' spam actions are made of: a complete copy of SpamAssassin's
// output that nobody can see before it is whole, and the removal of the scanned message's name.
// A step that fails for a reason of the system's gives that reason to reason (when given).

#include <sys/stat.h>

#include <string>

#include "store/message_file.h"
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

// The directory of path, whose last component is name, as the administrator knows it.
std::string DirectoryOf(const std::string& path, const std::string& name);

// The output as a complete, flushed unnamed file in dirFd (the directory dirPath) with the
// message's owner, group and mode; invalid on failure. made (when given) receives the copy's
// status, which later tells it from any other file under its name. Any thread.
UniqueFd CompleteCopy(int dirFd, const std::string& dirPath, const std::string& outputFile, const MessageFile& message,
                      std::string* reason, struct stat* made = nullptr);

// Makes a new directory entry in dirFd (dirPath) durable; file systems that cannot sync a
// directory have nothing to flush.
bool SyncDirectory(int dirFd, const std::string& dirPath, std::string* reason);

// Removes the message's name only while it names the scanned file. Empty when done, else the
// failure text after the action's prefix ("Mark action: ").
std::string RemoveMessage(const MessageFile& message, const std::string& action, std::string* reason);

// The same in two steps, so that the copy is placed while the message is set aside under a hidden
// name (aside): a kill at any moment leaves the message in one place, findable at the next start.
std::string SetMessageAside(const MessageFile& message, const std::string& action, std::string& aside,
                            std::string* reason);
// Drops what was set aside; on failure it is put back and the failure text returned.
std::string DropSetAside(const MessageFile& message, const std::string& aside, const std::string& action,
                         std::string* reason);
// Gives the message set aside its name back (an action that could not place its copy).
void PutBackSetAside(const MessageFile& message, const std::string& aside, std::string* reason);

}  // namespace norvane
