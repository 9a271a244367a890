#pragma once

// What a spam action cut off by a kill leaves under Norvane's hidden names
// (".<name>.norvane-<16 hex digits>", beside the message) and as its copy named in a Maildir's tmp/
// but never delivered, resolved at the next start so that the action is finished or undone: no
// hidden copy stays, and no move or mark is done twice.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "processing/mark/own_mark.h"
#include "settings/ini_rec.h"

namespace norvane {

// The name a hidden name of Norvane's stands for; none when name is no such name.
std::optional<std::string> HiddenNameFor(const std::string& name);

enum class LeftoverFate {
  RemovedCopy,  // a marked copy of Norvane's that never took the message's place
  RemovedDone,  // the scanned message, set aside by an action that had placed its marked copy
  PutBack,      // the message, set aside by an action cut off before its copy: under its name again
  Kept,         // nothing tells what it is: it stays, and the caller says so
};

// Where the action may have placed its copy besides the hidden file's own directory: MoveDir (with
// Maildirs its new/); empty for none.
struct LeftoverPlaces {
  const OwnMark& mark;
  std::string watched;  // the hidden files' directories are opened beneath it, with no link on the way
  std::string moveDir;
};

// The places of the hidden file at path by the settings: the watched directory, and MoveDir or,
// with MoveDir naming the Maildir's own folder (".Junk"), that folder of the file's Maildir.
LeftoverPlaces PlacesFor(const OwnMark& mark, const TIniRec& settings, const std::string& path);

// Resolves the hidden file at path: a marked copy of ours next to an unmarked message, or with no
// message left, goes; an unmarked file beside or with a marked copy of ours that holds its body
// (in its directory or MoveDir, placed about when it was set aside) goes; any other unmarked one
// is put back under its name for a new scan. A path outside places.watched, or reached through a
// link, is Kept untouched. Any thread; nothing raises.
LeftoverFate ResolveLeftover(const std::string& path, const LeftoverPlaces& places);

// What the ledger's claim tells of a file in a Maildir's tmp/.
struct CopyClaim {
  std::function<bool(const struct stat&)> isCopy;     // the copy the action claimed before naming it
  std::string messagePath;                            // the message it was made for
  std::function<bool(const struct stat&)> isMessage;  // that message as it was scanned
};

enum class CopyFate {
  Removed,     // the message stands where it was, or the copy is named elsewhere too
  Kept,        // the copy may be all that is left of the message: it stays, and the caller says so
  NotTheCopy,  // another file: untouched
};

// Resolves the file at path, in a Maildir's tmp/ beneath watched, by claim. Opened with no link
// on the way; removed only while its name still holds the claimed copy. Any thread; nothing raises.
CopyFate ResolveClaimedCopy(const std::string& path, const std::string& watched, const CopyClaim& claim);

}  // namespace norvane
