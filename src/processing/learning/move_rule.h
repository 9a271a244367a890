#pragma once

// Which arrival of a handled message is a user's move into or out of Junk, and what it teaches.
// Pure functions on names; any thread.

#include <optional>
#include <string>

#include "processing/ledger/ledger.h"
#include "settings/ini_rec.h"

namespace norvane {

enum class Lesson { None, Spam, Ham };

const char* LessonName(Lesson lesson);  // "spam", "ham", "" for None
Lesson LessonNamed(const std::string& name);

// The Maildir folder of a message's path below the watched directory: the directory holding the
// new/ or cur/ it lies in ("" for the watched directory itself). None for any other place.
std::optional<std::string> MaildirFolderOf(const std::string& relative);

enum class FolderKind { Junk, Trash, Other };

struct FolderNames {
  std::string junk;   // JunkFolders, comma-separated
  std::string trash;  // TrashFolders
  std::string moveDir;

  static FolderNames Of(const TIniRec& settings);
  // By the folder's last name (".Junk" of "alice/Maildir/.Junk"); a MoveDir that is a Maildir++
  // folder name (".Junk": a dot and no '/') is a Junk folder too.
  FolderKind kindOf(const std::string& folder) const;
};

// What the ledger knows of a handled message for the rule.
struct KnownPlace {
  LedgerVerdict verdict = LedgerVerdict::Skipped;
  std::string folder;               // where it was last seen: where it was learned, else where Norvane left it
  Lesson learned = Lesson::None;    // the class taught last, if any
  bool restored = false;            // the file is the original a restore gave back
};

// An arrival in another folder than the one it was last seen in: into Junk while it counts as
// ham teaches spam; into any other folder but Trash while it counts as spam teaches ham. It counts
// as what it was taught last, else as its verdict; a message never judged teaches nothing. A
// restored original that still counts as spam teaches ham wherever it lies: a restore gives back
// a false positive.
Lesson LessonOf(const KnownPlace& known, const std::string& folder, FolderKind kind);

}  // namespace norvane
