// The move rule: which arrival of a handled message teaches spam or ham, and which folders are
// Junk and Trash.
#include "processing/learning/move_rule.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

// The folder is the part of the path before a whole new or cur component that is followed by a
// file name. An empty string is a valid answer, the INBOX at the root, and differs from nullopt,
// which means no message place: tmp/, a path ending at "cur/", or "newer", which merely starts
// like new.
TEST(MoveRule, FolderIsWhatHoldsNewOrCur) {
  const struct {
    const char* relative;
    std::optional<std::string> folder;
  } cases[] = {
      {"new/1.host", ""},
      {"cur/1.host:2,S", ""},
      {".Junk/cur/1.host:2,", ".Junk"},
      {"alice/Maildir/.Junk/new/1", "alice/Maildir/.Junk"},
      {"alice/Maildir/cur/1", "alice/Maildir"},
      {"/srv/mail/bob/.Spam/cur/1", "/srv/mail/bob/.Spam"},
      {"tmp/1.host", std::nullopt},
      {".Junk/1", std::nullopt},
      {"1", std::nullopt},
      {"cur/", std::nullopt},
      {"alice/newer/1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(MaildirFolderOf(c.relative), c.folder) << c.relative;
}

TEST(MoveRule, FolderKindsByTheirLastName) {
  // The first list has a space after its comma and ".Spam" is still matched below, so names are
  // trimmed. The third value is the MoveDir, whose folder counts as Junk.
  const FolderNames names{".Junk, .Spam", ".Trash,.Deleted Messages", ".Quarantine"};
  const struct {
    const char* folder;
    FolderKind kind;
  } cases[] = {
      {"alice/Maildir/.Junk", FolderKind::Junk},
      {".Spam", FolderKind::Junk},
      {".Quarantine", FolderKind::Junk},  // MoveDir as a folder name
      {"/m/.Deleted Messages", FolderKind::Trash},
      {".Trash", FolderKind::Trash},
      {"", FolderKind::Other},
      {"alice/Maildir", FolderKind::Other},
      {".Junk.Old", FolderKind::Other},
      {".junk", FolderKind::Other},  // Maildir++ names are case-sensitive
      {"Junk", FolderKind::Other},   // not a Maildir++ folder
      {".Work", FolderKind::Other},
  };
  // Just the last path component is compared, and as a whole: alice/Maildir/.Junk is Junk, while
  // .Junk.Old is a different folder.
  for (const auto& c : cases) EXPECT_EQ(names.kindOf(c.folder), c.kind) << c.folder;
  // A MoveDir that is a directory path names no folder.
  EXPECT_EQ((FolderNames{".Junk", "", "/srv/.Quarantine"}.kindOf("/srv/.Quarantine")), FolderKind::Other);
}

// An earlier lesson replaces the verdict as the class the message has now. Ham learned as spam,
// {Ham, "m/.Junk", Spam}, therefore teaches ham when it returns to m. A lesson follows when the
// new folder contradicts that class; Trash teaches nothing, and neither do skipped or failed
// messages.
TEST(MoveRule, MovesIntoAndOutOfJunkTeachTheOtherClass) {
  using V = LedgerVerdict;
  using K = FolderKind;
  const struct {
    const char* what;
    // Holds the verdict, the folder last known, the last lesson and whether the message was
    // restored. Rows without the fourth value are not restored. Restoring spam teaches ham even
    // where the folder stays the same, but once: with Lesson::Ham already recorded, reading it
    // gives None.
    KnownPlace known;
    const char* folder;
    K kind;
    Lesson lesson;
  } cases[] = {
      {"ham into Junk", {V::Ham, "m", Lesson::None}, "m/.Junk", K::Junk, Lesson::Spam},
      {"spam out of Junk", {V::Spam, "m/.Junk", Lesson::None}, "m", K::Other, Lesson::Ham},
      {"marked spam into another folder", {V::Spam, "m", Lesson::None}, "m/.Work", K::Other, Lesson::Ham},
      {"spam to Trash", {V::Spam, "m/.Junk", Lesson::None}, "m/.Trash", K::Trash, Lesson::None},
      {"ham to Trash", {V::Ham, "m", Lesson::None}, "m/.Trash", K::Trash, Lesson::None},
      {"ham to another folder", {V::Ham, "m", Lesson::None}, "m/.Work", K::Other, Lesson::None},
      {"spam into another Junk", {V::Spam, "m/.Junk", Lesson::None}, "m/.Spam", K::Junk, Lesson::None},
      {"read in Junk", {V::Ham, "m/.Junk", Lesson::None}, "m/.Junk", K::Junk, Lesson::None},
      {"read in place", {V::Spam, "m", Lesson::None}, "m", K::Other, Lesson::None},
      {"learned spam back out", {V::Ham, "m/.Junk", Lesson::Spam}, "m", K::Other, Lesson::Ham},
      {"learned ham back in", {V::Spam, "m", Lesson::Ham}, "m/.Junk", K::Junk, Lesson::Spam},
      {"learned spam seen again", {V::Ham, "m/.Junk", Lesson::Spam}, "m/.Junk", K::Junk, Lesson::None},
      {"learned spam to Trash", {V::Ham, "m/.Junk", Lesson::Spam}, "m/.Trash", K::Trash, Lesson::None},
      {"skipped into Junk", {V::Skipped, "m", Lesson::None}, "m/.Junk", K::Junk, Lesson::None},
      {"failed out of Junk", {V::Failed, "m/.Junk", Lesson::None}, "m", K::Other, Lesson::None},
      {"spam restored in place", {V::Spam, "m", Lesson::None, true}, "m", K::Other, Lesson::Ham},
      {"spam restored into Junk", {V::Spam, "m/.Junk", Lesson::None, true}, "m/.Junk", K::Junk, Lesson::Ham},
      {"restored and learned, read", {V::Spam, "m", Lesson::Ham, true}, "m", K::Other, Lesson::None},
      {"restored and learned, into Junk", {V::Spam, "m", Lesson::Ham, true}, "m/.Junk", K::Junk, Lesson::Spam},
      {"ham restored", {V::Ham, "m", Lesson::None, true}, "m", K::Other, Lesson::None},
  };
  // The folder is given along with its kind because the kind alone cannot tell a move from one
  // ordinary folder to another from a message read in place.
  for (const auto& c : cases) EXPECT_EQ(LessonOf(c.known, c.folder, c.kind), c.lesson) << c.what;
}

}  // namespace
}  // namespace norvane
