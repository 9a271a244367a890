// Mark and Move with Maildirs: the copy is delivered under a new Maildir name that tells its real
// size, keeps the old name's flags and the message's owner, and leaves nothing in tmp/.
#include "processing/verdict/maildir_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "processing/verdict/spam_actions.h"
#include "testsupport/testsupport.h"
#include "testsupport/verdict_support.h"

namespace norvane {
namespace {

using test::ListDir;
using test::ReadFile;
using Names = std::vector<std::string>;

// Four bare LFs and one CR LF: four bytes more once every line ends in CR LF.
constexpr const char* kOutput = "X-Spam-Flag: YES\nX-Spam-Status: Yes, hits=9.0 required=5.0\n\nline one\r\nline two\n";

void MakeMaildir(const std::string& dir) {
  for (const char* sub : {"/new", "/cur", "/tmp"}) std::filesystem::create_directories(dir + sub);
}

MessageFile Opened(const std::string& root, const std::string& path) {
  MessageFile message;
  EXPECT_EQ(OpenMessageBeneath(root, path, message), MessageOpen::Opened) << path;
  return message;
}

// The size fields a name after oldName should carry for kOutput, and its flags.
std::string TailFor(const std::string& oldName) {
  const std::string size = std::to_string(std::string(kOutput).size());
  const std::string crlf = std::to_string(std::string(kOutput).size() + 4);
  std::string tail;
  if (oldName.find(",S=") != std::string::npos) tail += ",S=" + size;
  if (oldName.find(",W=") != std::string::npos) tail += ",W=" + crlf;
  const size_t colon = oldName.find(':');
  return tail + (colon == std::string::npos ? "" : oldName.substr(colon));
}

void ExpectNewNameAfter(const std::string& name, const std::string& oldName) {
  EXPECT_TRUE(std::regex_match(name, std::regex("[0-9]+\\.M[0-9]+P[0-9]+Q[0-9]+\\..*"))) << name;
  EXPECT_NE(name, oldName);
  EXPECT_TRUE(name.ends_with(TailFor(oldName))) << name << " after " << oldName;
}

void ExpectOwnerAndMode(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
  EXPECT_EQ(st.st_uid, uid) << path;
  EXPECT_EQ(st.st_gid, gid) << path;
  EXPECT_EQ(st.st_mode & 07777, mode) << path;
}

TEST(MaildirMark, TheMarkedCopyTakesANewNameInNewAndTheOldNameGoes) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  for (const std::string oldName :
       {"1765000000.M12P345.host,S=81,W=87", "1765000000.M12P345.host,S=81:2,F", "1765000000.M12P345.host"}) {
    SCOPED_TRACE(oldName);
    const test::TempHome home;
    const std::string root = home.path() + "/mail";
    MakeMaildir(root + "/ann");
    const std::string path = home.write("mail/ann/new/" + oldName, "Subject: x\n\nSPAM\n");
    ASSERT_EQ(::chown(path.c_str(), 12345, 23456), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string output = home.write("sa.tmp", kOutput);
    OwnFiles own;

    EXPECT_EQ(MarkInMaildir(Opened(root, path), output, &own), "Spam message marked.");
    const Names left = ListDir(root + "/ann/new");
    ASSERT_EQ(left.size(), 1u);
    ExpectNewNameAfter(left[0], oldName);
    const std::string marked = root + "/ann/new/" + left[0];
    EXPECT_EQ(ReadFile(marked), kOutput);
    ExpectOwnerAndMode(marked, 12345, 23456, 0640);
    EXPECT_EQ(ListDir(root + "/ann/tmp"), Names{});
    EXPECT_EQ(own.take(), Names{marked});
  }
}

TEST(MaildirMark, AMessageOutsideAMaildirIsLeftAlone) {
  const test::TempHome home;
  const std::string root = home.path() + "/mail";
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"no Maildir around new/", home.write("mail/plain/new/x", "SPAM")},
      {"not in new/", home.write("mail/x", "SPAM")},
      {"in cur/ of a Maildir", [&] {
         MakeMaildir(root + "/ann");
         return home.write("mail/ann/cur/x:2,", "SPAM");
       }()},
  };
  const std::string output = home.write("sa.tmp", kOutput);
  for (const auto& c : cases) {
    EXPECT_EQ(MarkInMaildir(Opened(root, c.path), output, nullptr), "Mark action: Message is not in a Maildir!")
        << c.what;
    EXPECT_EQ(ReadFile(c.path), "SPAM") << c.what;
  }
}

TEST(MaildirMove, TheSpamIsDeliveredIntoTheMaildirMadeWhereMissing) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const test::TempHome home;
  const std::string root = home.path() + "/mail";
  MakeMaildir(root);
  const std::string oldName = "1765000000.M12P345.host,S=81:2,S";
  const std::string path = home.write("mail/new/" + oldName, "Subject: x\n\nSPAM\n");
  ASSERT_EQ(::chown(path.c_str(), 12345, 23456), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  const std::string junk = root + "/.Junk";
  std::filesystem::create_directories(junk + "/cur");  // one of the three already there
  ASSERT_EQ(::chown(junk.c_str(), 4321, 4322), 0);
  const std::string output = home.write("sa.tmp", kOutput);
  TIniRec settings;
  settings.StoreLayout = kMaildirLayout;
  settings.SpamAction = kMoveAction;
  settings.MoveDir = junk;
  OwnFiles own;

  EXPECT_EQ(MoveAction(settings, Opened(root, path), output, &own), "Spam message moved.");
  EXPECT_EQ(ListDir(root + "/new"), Names{});
  EXPECT_EQ(ListDir(junk), (Names{"cur", "new", "tmp"}));
  for (const char* made : {"/new", "/tmp"}) ExpectOwnerAndMode(junk + made, 4321, 4322, 0700);
  EXPECT_EQ(ListDir(junk + "/tmp"), Names{});
  const Names moved = ListDir(junk + "/new");
  ASSERT_EQ(moved.size(), 1u);
  ExpectNewNameAfter(moved[0], oldName);
  EXPECT_EQ(ReadFile(junk + "/new/" + moved[0]), kOutput);
  ExpectOwnerAndMode(junk + "/new/" + moved[0], 12345, 23456, 0600);
  EXPECT_EQ(own.take(), Names{junk + "/new/" + moved[0]});
}

}  // namespace
}  // namespace norvane
