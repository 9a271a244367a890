// Every spam action that changes the store asks the ledger first, with what it will leave; a
// refusal leaves the message, the output and every directory as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "processing/verdict/spam_actions.h"
#include "testsupport/testsupport.h"
#include "testsupport/verdict_support.h"

namespace norvane {
namespace {

using test::ListDir;
using test::ReadFile;

// Drives DoSpamAction through a table of actions and store layouts, each case once with a ledger
// that refuses and once with one that grants. The callback given to setClaim plays the ledger: it
// counts the questions and copies the status of the file the action means to leave. After a
// refusal the test compares files and directories with their starting state; after a grant it
// finds the file left behind and holds it against the claimed status.
constexpr const char* kOutput = "X-Spam-Flag: YES\nX-Spam-Status: Yes, hits=12.0\n\nSPAM\n";

// Tells the granted half of the test where to look for the result: at the message's own path,
// nowhere, or at the path recorded in ownFiles. Nothing goes with a claim whose status pointer is
// null.
enum class Leaves { MarkedInPlace, Nothing, Copy };  // Copy: a new file, named by the action

TEST(LedgerClaim, AnActionAsksWithWhatItWillLeaveAndARefusalChangesNothing) {
  const struct {
    const char* name;
    TSpamAction action;
    bool deleteOverPoints;
    TStoreLayout layout;
    const char* result;
    Leaves leaves;
  } cases[] = {
      {"mark", kMarkAction, false, kFilesLayout, "Spam message marked.", Leaves::MarkedInPlace},
      {"mark in a Maildir", kMarkAction, false, kMaildirLayout, "Spam message marked.", Leaves::Copy},
      {"mark over the points", kMarkAction, true, kFilesLayout, "Message deleted.", Leaves::Nothing},
      {"delete", kDeleteAction, false, kFilesLayout, "Spam message deleted.", Leaves::Nothing},
      {"move", kMoveAction, false, kFilesLayout, "Spam message moved.", Leaves::Copy},
      {"move into a Maildir", kMoveAction, false, kMaildirLayout, "Spam message moved.", Leaves::Copy},
  };
  for (const auto& c : cases) {
    for (const bool granted : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (granted ? ", granted" : ", refused"));
      const test::TempHome home;
      test::VerdictRig rig(home);
      rig.settings.SpamAction = c.action;
      rig.settings.DoSpamDelPoints = c.deleteOverPoints;
      // The score passed below is 12.0, over this limit of 10, so the mark case with
      // DoSpamDelPoints set ends in deletion, while the other mark cases only mark.
      rig.settings.SpamDelPoints = 10;
      rig.settings.StoreLayout = c.layout;
      const bool maildir = c.layout == kMaildirLayout;
      for (const char* sub : {"cur", "new", "tmp"})
        if (maildir) std::filesystem::create_directories(home.file("store/ann/") + sub);
      const std::string folder = maildir ? "store/ann/new" : "store";
      const std::string path = home.write(folder + "/m.msg", "SPAM\n");
      const std::string output = home.write("work/sa.tmp", kOutput);
      int asked = 0;
      std::optional<struct stat> claimed;
      rig.ownFiles.setClaim([&](const struct stat* left) {
        ++asked;
        if (left) claimed = *left;
        return granted;
      });

      MessageFile message;
      ASSERT_EQ(OpenMessageBeneath(home.file("store"), path, message), MessageOpen::Opened);
      const std::string result = DoSpamAction(rig.ctx, message, output, "12.0");
      EXPECT_EQ(asked, 1);
      if (!granted) {
        EXPECT_EQ(result, kLedgerRefused);
        EXPECT_TRUE(rig.ownFiles.refused());
        EXPECT_EQ(ReadFile(path), "SPAM\n");
        EXPECT_EQ(ListDir(home.file(folder)), std::vector<std::string>{"m.msg"});
        // In the files layout store/ann/tmp was never made, so this counts on ListDir giving an
        // empty list for a missing directory.
        EXPECT_EQ(ListDir(home.file("store/ann/tmp")), std::vector<std::string>{});
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.file("spam")))
          EXPECT_TRUE(entry.is_directory()) << entry.path();  // a Maildir's folders may be made
        EXPECT_EQ(ReadFile(output), kOutput);
        continue;
      }
      EXPECT_EQ(result, c.result);
      std::string left;
      if (c.leaves == Leaves::MarkedInPlace) left = path;
      if (c.leaves == Leaves::Copy) left = rig.ownFiles.take().at(0);
      ASSERT_EQ(claimed.has_value(), !left.empty());
      if (claimed) {
        struct stat now {};
        ASSERT_EQ(::lstat(left.c_str(), &now), 0) << left;
        // Inode and device together identify a file, so a match shows that the very file claimed
        // got the final name, not a second copy. The size, 53 bytes for kOutput, shows it was
        // complete when claimed.
        EXPECT_EQ(now.st_ino, claimed->st_ino);
        EXPECT_EQ(now.st_dev, claimed->st_dev);
        EXPECT_EQ(now.st_size, claimed->st_size);
        EXPECT_EQ(ReadFile(left), kOutput);
      }
    }
  }
}

}  // namespace
}  // namespace norvane
