/*
 * Runs the two clean-up calls on real files in a temporary home and checks both the fate they
 * return and the names left on disk. ResolveLeftover decides about a hidden file from the mark in
 * it, the name it hides and the copies found beside it or in the MoveDir. ResolveClaimedCopy
 * decides about a file in tmp/ from a claim made of two file predicates and the message's path.
 * The table tests lay out the files first, then call once per row, so each row starts from a fresh
 * directory. Two further tests hold the deciding content favourable and vary just the path.
 */
#include "processing/cleanup/leftover_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "testsupport/testsupport.h"
#include "testsupport/verdict_support.h"

namespace norvane {
namespace {

using Names = std::vector<std::string>;

// A hidden name is a dot, the message's name, then ".norvane-" and 16 lower-case hex digits.
// Taking both ends off ".x.msg.norvane-0123456789abcdef" leaves "x.msg"; the Maildir size and
// flags in the second row stay part of the name. The two rows that begin with several dots would
// leave an empty name and ".", neither of which can name a message, so they give nullopt.
TEST(LeftoverNames, OnlyNorvanesOwnHiddenNamesStandForAMessage) {
  const struct {
    const char* name;
    std::optional<std::string> message;
  } cases[] = {
      {".x.msg.norvane-0123456789abcdef", "x.msg"},
      {".1765.M1P2.host,S=9:2,S.norvane-fedcba9876543210", "1765.M1P2.host,S=9:2,S"},
      {"x.msg.norvane-0123456789abcdef", std::nullopt},   // not hidden
      {".x.msg.norvane-0123456789abcde", std::nullopt},   // 15 digits
      {".x.msg.norvane-0123456789ABCDEF", std::nullopt},  // not ours: we write lower case
      {".x.msg.norvane-0123456789abcdeg", std::nullopt},
      {"..norvane-0123456789abcdef", std::nullopt},
      {"...norvane-0123456789abcdef", std::nullopt},
      {".x.msg", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(HiddenNameFor(c.name), c.message) << c.name;
}

// One directory as a cut-off action may leave it, and what the clean-up makes of it.
TEST(LeftoverNames, EachLeftoverIsRemovedPutBackOrKeptAsWhatItIs) {
  // The same key stamps the copies below and is handed to the clean-up, so a stamped file is
  // recognised there as Norvane's own.
  const OwnMark mark(QByteArray(32, 'k'));
  const std::string original = "Subject: offer\n\nSPAM body\n";
  // Builds the bytes of a marked copy in work/, outside store/ and spam/, so the scratch file
  // shows up neither in the listing nor as a copy the clean-up could find. Each call overwrites
  // the same work/out, which is why the bytes are returned and not the path.
  const auto marked = [&](const test::TempHome& home, const std::string& body) {
    const std::string path = home.write("work/out", "X-Spam-Flag: YES\n" + body);
    EXPECT_TRUE(mark.stamp(path, nullptr));
    return test::ReadFile(path);
  };
  const std::string hidden = ".x.msg.norvane-0123456789abcdef";
  const struct {
    const char* what;
    // Runs once both directories exist and are empty; what it writes is all the clean-up finds
    // there.
    std::function<void(const test::TempHome&)> lay;  // in store/ (and spam/, the MoveDir)
    LeftoverFate fate;
    // Compared as a vector, so order counts: the hidden name starts with a dot and stands before
    // "x.msg".
    Names left;  // in store/ afterwards
  } cases[] = {
      {"a marked copy never exchanged, the message unmarked in place",
       [&](const test::TempHome& h) {
         // The message still stands under its own name, so removing the marked copy loses nothing.
         h.write("store/x.msg", original);
         h.write("store/" + hidden, marked(h, original));
       },
       LeftoverFate::RemovedCopy, {"x.msg"}},
      {"a marked copy whose message is gone",
       [&](const test::TempHome& h) { h.write("store/" + hidden, marked(h, original)); }, LeftoverFate::RemovedCopy, {}},
      {"the original exchanged for its marked copy",
       [&](const test::TempHome& h) {
         // After the exchange the hidden name holds the unmarked original and the visible one the
         // marked copy: the action was complete but for removing the original.
         h.write("store/x.msg", marked(h, original));
         h.write("store/" + hidden, original);
       },
       LeftoverFate::RemovedDone, {"x.msg"}},
      {"the original, its marked copy delivered beside it under another name",
       [&](const test::TempHome& h) {
         // The visible copy is matched by what it was made from and not by its name, since
         // 1765.M2.host has nothing in common with x.msg.
         h.write("store/1765.M2.host", marked(h, original));
         h.write("store/" + hidden, original);
       },
       LeftoverFate::RemovedDone, {"1765.M2.host"}},
      {"the original, its moved copy in MoveDir",
       [&](const test::TempHome& h) {
         // Here store/ holds nothing but the hidden original, so the MoveDir has to be searched
         // too before the message counts as undelivered.
         h.write("spam/spam_0.msg", marked(h, original));
         h.write("store/" + hidden, original);
       },
       LeftoverFate::RemovedDone, {}},
      {"the original with no copy anywhere: back for a new scan",
       [&](const test::TempHome& h) { h.write("store/" + hidden, original); }, LeftoverFate::PutBack, {"x.msg"}},
      {"the original, a marked copy of another message beside it",
       [&](const test::TempHome& h) {
         // A mark alone is not enough to drop the original: this copy is validly marked but was
         // made from another body, so the original goes back to x.msg.
         h.write("spam/spam_0.msg", marked(h, "Subject: other\n\nanother body\n"));
         h.write("store/" + hidden, original);
       },
       LeftoverFate::PutBack, {"x.msg"}},
      {"an unmarked file while another stands under the name",
       [&](const test::TempHome& h) {
         // Putting the original back would overwrite the new x.msg, and removing it would lose it,
         // so both files stay.
         h.write("store/x.msg", "Subject: new\n\nanother message\n");
         h.write("store/" + hidden, original);
       },
       LeftoverFate::Kept, {hidden, "x.msg"}},
      {"a copied mark line does not make a file ours",
       [&](const test::TempHome& h) {
         const std::string copy = marked(h, original);
         h.write("store/x.msg", original);
         // Takes the first line with its newline from a real copy and sets other text under it.
         // The mark is tied to the content that follows, so the file counts as unmarked and is
         // kept beside x.msg.
         h.write("store/" + hidden, copy.substr(0, copy.find('\n') + 1) + "Subject: forged\n\nx\n");
       },
       LeftoverFate::Kept, {hidden, "x.msg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempHome home;
    std::filesystem::create_directories(home.file("store"));
    std::filesystem::create_directories(home.file("spam"));
    c.lay(home);
    // The watched tree is the whole home here, so store/ and spam/ both lie inside it.
    EXPECT_EQ(ResolveLeftover(home.file("store/" + hidden), {mark, home.path(), home.file("spam")}), c.fate);
    EXPECT_EQ(test::ListDir(home.file("store")), c.left);
    // The listing proves just the name; a message put back must also have its original bytes.
    if (c.fate == LeftoverFate::PutBack) {
      EXPECT_EQ(test::ReadFile(home.file("store/x.msg")), original);
    }
  }
}

// Nothing is done through a link or outside the watched tree.
TEST(LeftoverNames, ADirectoryReachedThroughALinkOrOutsideTheTreeIsLeftAlone) {
  const OwnMark mark(QByteArray(32, 'k'));
  const test::TempHome home;
  const std::string hidden = ".x.msg.norvane-0123456789abcdef";
  // In a permitted directory an unmarked hidden file with no copy and a free name would be put
  // back as x.msg. Kept below therefore comes from where the file lies, not from what it holds.
  home.write("victim/" + hidden, "Subject: a\n\nnot Norvane's\n");
  std::filesystem::create_directories(home.file("store"));
  // The first path begins with store/ as text but leads out of it through this link; the second
  // names the outside directory directly.
  std::filesystem::create_directory_symlink(home.file("victim"), home.file("store/user"));
  EXPECT_EQ(ResolveLeftover(home.file("store/user/" + hidden), {mark, home.file("store"), ""}), LeftoverFate::Kept);
  EXPECT_EQ(ResolveLeftover(home.file("victim/" + hidden), {mark, home.file("store"), ""}), LeftoverFate::Kept);
  EXPECT_EQ(test::ListDir(home.file("victim")), Names{hidden});
}

// A file in a Maildir's tmp/ goes only when the ledger's claim names it and nothing is lost with
// it: its message stands where it was, or the copy is named elsewhere too.
TEST(LeftoverNames, AClaimedCopyInTmpGoesOnlyWhileNothingIsLostWithIt) {
  // As the ledger tells one file from another: a new file may take a removed one's inode.
  const auto sameFile = [](const struct stat& a) {
    // Keeps its own copy of the stat data, so the comparison still describes the file as it was at
    // the claim after a row has removed or replaced it.
    return [a](const struct stat& b) {
      return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
             a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
    };
  };
  const struct {
    const char* what;
    std::function<void(const test::TempHome&)> change;  // after the claim, before the clean-up
    bool claimed;                                       // the ledger names tmp/c as the copy
    CopyFate fate;
    Names tmp;                                          // afterwards
  } cases[] = {
      {"the message stands where it was", [](const test::TempHome&) {}, true, CopyFate::Removed, {}},
      {"the message is gone: the copy may be all that is left of it",
       [](const test::TempHome& h) { std::filesystem::remove(h.file("store/new/m")); }, true, CopyFate::Kept, {"c"}},
      {"another file stands under the message's name",
       [](const test::TempHome& h) {
         // The replacement may get the old inode number, but it has 15 bytes where the message had
         // 4, so the predicate refuses it.
         std::filesystem::remove(h.file("store/new/m"));
         h.write("store/new/m", "another message");
       },
       true, CopyFate::Kept, {"c"}},
      {"the message is gone, its copy delivered into new/ too",
       [](const test::TempHome& h) {
         std::filesystem::remove(h.file("store/new/m"));
         // A second name for the same file leaves device, inode, size and modification time alone,
         // so the claim still matches. Removing tmp/c then takes away one name and the content
         // lives on as new/d.
         std::filesystem::create_hard_link(h.file("store/tmp/c"), h.file("store/new/d"));
       },
       true, CopyFate::Removed, {}},
      {"another program's file", [](const test::TempHome&) {}, false, CopyFate::NotTheCopy, {"c"}},
      {"the claimed copy's name now holds another file",
       [](const test::TempHome& h) {
         std::filesystem::remove(h.file("store/tmp/c"));
         h.write("store/tmp/c", "Dovecot's");
       },
       true, CopyFate::NotTheCopy, {"c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempHome home;
    for (const char* sub : {"new", "cur", "tmp"}) std::filesystem::create_directories(home.file("store/") + sub);
    // Both files are measured before the row changes anything, as a ledger entry would have been
    // written before the interruption.
    struct stat copy {}, message {};
    ASSERT_EQ(::stat(home.write("store/tmp/c", "X-Spam-Flag: YES\n\nspam").c_str(), &copy), 0);
    ASSERT_EQ(::stat(home.write("store/new/m", "spam").c_str(), &message), 0);
    c.change(home);
    const std::function<bool(const struct stat&)> isCopy = sameFile(copy);
    // The claim holds a test for the copy, the path the message had, and a test for the file found
    // at that path. An unclaimed row gets a test that refuses every file.
    const CopyClaim claim{c.claimed ? isCopy : [](const struct stat&) { return false; }, home.file("store/new/m"),
                          sameFile(message)};
    EXPECT_EQ(ResolveClaimedCopy(home.file("store/tmp/c"), home.file("store"), claim), c.fate);
    EXPECT_EQ(test::ListDir(home.file("store/tmp")), c.tmp);
  }
}

// A claimed copy reached through a link, or outside the watched tree, is no copy of the tree's.
TEST(LeftoverNames, AClaimedCopyReachedThroughALinkIsLeftAlone) {
  const test::TempHome home;
  const std::string victim = home.write("victim/c", "not Norvane's");
  std::filesystem::create_directories(home.file("store/new"));
  home.write("store/new/m", "spam");
  // store/tmp is itself a link to a directory, while store/u/tmp is a real directory whose entry c
  // is a link. Both kinds have to be refused.
  std::filesystem::create_directory_symlink(home.file("victim"), home.file("store/tmp"));
  std::filesystem::create_directories(home.file("store/u/tmp"));
  std::filesystem::create_symlink(victim, home.file("store/u/tmp/c"));
  // Both tests accept any file and the message stands in new/, so nothing but the path can lead to
  // NotTheCopy.
  const CopyClaim anything{[](const struct stat&) { return true; }, home.file("store/new/m"),
                           [](const struct stat&) { return true; }};
  for (const char* path : {"store/tmp/c", "store/u/tmp/c", "victim/c"})
    EXPECT_EQ(ResolveClaimedCopy(home.file(path), home.file("store"), anything), CopyFate::NotTheCopy) << path;
  EXPECT_EQ(test::ListDir(home.file("victim")), Names{"c"});
}

}  // namespace
}  // namespace norvane
