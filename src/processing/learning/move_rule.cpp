/*
 * Works out what a message's arrival in a folder teaches. MaildirFolderOf() cuts a path down to
 * its folder, FolderNames::kindOf() classes that folder by the configured names, and LessonOf()
 * weighs both against what the ledger knows. LessonName() and LessonNamed() turn the result into
 * the ledger's text and back.
 */
#include "processing/learning/move_rule.h"

#include <string_view>

namespace norvane {

namespace {
// Whole items are compared, case included, after trimming spaces: ".Junk, .Spam" lists ".Spam" but
// not ".spam". Empty items match nothing.
bool Lists(const std::string& list, std::string_view name) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string_view item(list.data() + start, comma - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty() && item == name) return true;
    start = comma + 1;
  }
  return false;
}

Lesson CountsAs(const KnownPlace& known) {
  if (known.learned != Lesson::None) return known.learned;
  if (known.verdict == LedgerVerdict::Spam) return Lesson::Spam;
  if (known.verdict == LedgerVerdict::Ham) return Lesson::Ham;
  return Lesson::None;
}
}  // namespace

const char* LessonName(Lesson lesson) {
  switch (lesson) {
    case Lesson::Spam:
      return "spam";
    case Lesson::Ham:
      return "ham";
    case Lesson::None:
      break;
  }
  return "";
}

// Any other text, the empty one included, reads as None.
Lesson LessonNamed(const std::string& name) {
  if (name == "spam") return Lesson::Spam;
  if (name == "ham") return Lesson::Ham;
  return Lesson::None;
}

// "alice/.Junk/cur/17" gives "alice/.Junk", "new/17" gives "", and "tmp/17" or a path ending in
// '/' gives none.
std::optional<std::string> MaildirFolderOf(const std::string& relative) {
  const size_t name = relative.find_last_of('/');
  if (name == std::string::npos || name + 1 == relative.size()) return std::nullopt;
  const std::string dir = relative.substr(0, name);
  const size_t slash = dir.find_last_of('/');
  const std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
  if (last != "new" && last != "cur") return std::nullopt;
  return slash == std::string::npos ? std::string() : dir.substr(0, slash);
}

FolderNames FolderNames::Of(const TIniRec& settings) {
  return {settings.JunkFolders, settings.TrashFolders, settings.MoveDir};
}

FolderKind FolderNames::kindOf(const std::string& folder) const {
  const size_t slash = folder.find_last_of('/');
  const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  if (!name.starts_with('.')) return FolderKind::Other;  // the Maildir's own INBOX
  const bool moveDirIsFolder = moveDir.starts_with('.') && moveDir.find('/') == std::string::npos;
  // Junk is tested first, so a name in both lists is Junk.
  if (Lists(junk, name) || (moveDirIsFolder && moveDir == name)) return FolderKind::Junk;
  if (Lists(trash, name)) return FolderKind::Trash;
  return FolderKind::Other;
}

Lesson LessonOf(const KnownPlace& known, const std::string& folder, FolderKind kind) {
  const Lesson now = CountsAs(known);
  // Comes before the folder comparison because a restored file may lie where it was last seen.
  // Once ham is taught, it counts as ham and this no longer applies.
  if (known.restored && now == Lesson::Spam) return Lesson::Ham;
  if (folder == known.folder) return Lesson::None;  // read, flagged or renamed in place
  if (kind == FolderKind::Junk && now == Lesson::Ham) return Lesson::Spam;
  // A ham message moved to .Junk teaches spam, and moved back to the INBOX teaches ham; from .Junk
  // to Trash it teaches nothing.
  if (kind == FolderKind::Other && now == Lesson::Spam) return Lesson::Ham;
  return Lesson::None;
}

}  // namespace norvane
