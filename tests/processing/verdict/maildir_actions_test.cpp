// Mark and Move with Maildirs: the copy is delivered under a new Maildir name that tells its real
// size, keeps the old name's flags and the message's owner, and leaves nothing in tmp/.
#include "processing/verdict/maildir_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRegularExpression>
#include <filesystem>
#include <map>
#include <optional>

#include "processing/verdict/spam_actions.h"
#include "testsupport/testsupport.h"
#include "testsupport/tmpfs_mount.h"
#include "testsupport/verdict_support.h"

namespace norvane {
namespace {

using test::ListDir;
using test::ReadFile;
using Names = std::vector<std::string>;

// Four bare LFs and one CR LF: four bytes more once every line ends in CR LF.
constexpr const char* kOutput = "X-Spam-Flag: YES\nX-Spam-Status: Yes, hits=9.0 required=5.0\n\nline one\r\nline two\n";

// All three directories are made because a new/ without its neighbours is not taken for a Maildir,
// as a test below shows.
void MakeMaildir(const std::string& dir) {
  for (const char* sub : {"/new", "/cur", "/tmp"}) std::filesystem::create_directories(dir + sub);
}

// A failed open is reported but does not stop the test; the caller then gets the message object as
// the call left it.
MessageFile Opened(const std::string& root, const std::string& path) {
  MessageFile message;
  EXPECT_EQ(OpenMessageBeneath(root, path, message), MessageOpen::Opened) << path;
  return message;
}

// The size fields a name after oldName should carry for kOutput, and its flags.
std::string TailFor(const std::string& oldName) {
  const std::string size = std::to_string(std::string(kOutput).size());
  const std::string crlf = std::to_string(std::string(kOutput).size() + 4);
  // kOutput has 79 bytes, or 83 with CR LF throughout. An old name ending in ",S=81,W=87" thus
  // asks for ",S=79,W=83", one ending in ",S=81:2,F" for ",S=79:2,F", and a name with neither
  // sizes nor flags for nothing.
  std::string tail;
  if (oldName.find(",S=") != std::string::npos) tail += ",S=" + size;
  if (oldName.find(",W=") != std::string::npos) tail += ",W=" + crlf;
  const size_t colon = oldName.find(':');
  return tail + (colon == std::string::npos ? "" : oldName.substr(colon));
}

void ExpectNewNameAfter(const std::string& name, const std::string& oldName) {
  // The pattern must fit the whole name. It demands a Q part with digits, which the old names in
  // these tests lack, so an old name carried over would not match.
  const QRegularExpression unique(QRegularExpression::anchoredPattern(R"([0-9]+\.M[0-9]+P[0-9]+Q[0-9]+\..*)"));
  EXPECT_TRUE(unique.match(QString::fromStdString(name)).hasMatch()) << name;
  EXPECT_NE(name, oldName);
  EXPECT_TRUE(name.ends_with(TailFor(oldName))) << name << " after " << oldName;
}

void ExpectOwnerAndMode(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link in place of the copy would not pass for
  // its target.
  ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
  EXPECT_EQ(st.st_uid, uid) << path;
  EXPECT_EQ(st.st_gid, gid) << path;
  // The mask drops the file type and keeps the permission bits with set-id and sticky: 0100640
  // becomes 0640.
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
    // These ids differ from those of the root process that makes the copy, so a copy that did not
    // take over the owner would show.
    ASSERT_EQ(::chown(path.c_str(), 12345, 23456), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string output = home.write("sa.tmp", kOutput);
    OwnFiles own;

    EXPECT_EQ(MarkInMaildir(Opened(root, path), output, &own), "Spam message marked.");
    const Names left = ListDir(root + "/ann/new");
    // One entry means that the copy has arrived and the old name is gone.
    ASSERT_EQ(left.size(), 1u);
    ExpectNewNameAfter(left[0], oldName);
    const std::string marked = root + "/ann/new/" + left[0];
    EXPECT_EQ(ReadFile(marked), kOutput);
    ExpectOwnerAndMode(marked, 12345, 23456, 0640);
    EXPECT_EQ(ListDir(root + "/ann/tmp"), Names{});
    // The list of own files must name the delivered copy by its final path in new/, not by its
    // passing one in tmp/.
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
         // The Maildir is complete here, so the only thing wrong is that the message lies in cur/
         // and not in new/.
         MakeMaildir(root + "/ann");
         return home.write("mail/ann/cur/x:2,", "SPAM");
       }()},
  };
  const std::string output = home.write("sa.tmp", kOutput);
  for (const auto& c : cases) {
    // The list of own files is optional, and null is passed here since nothing gets delivered.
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
  // MoveDir gets an owner other than the message's. The directories made in it must take 4321:4322
  // from MoveDir, while the moved message keeps its own 12345:23456.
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
  // Only the two directories that were missing are checked; cur/ was made by the test itself.
  for (const char* made : {"/new", "/tmp"}) ExpectOwnerAndMode(junk + made, 4321, 4322, 0700);
  EXPECT_EQ(ListDir(junk + "/tmp"), Names{});
  const Names moved = ListDir(junk + "/new");
  ASSERT_EQ(moved.size(), 1u);
  ExpectNewNameAfter(moved[0], oldName);
  EXPECT_EQ(ReadFile(junk + "/new/" + moved[0]), kOutput);
  ExpectOwnerAndMode(junk + "/new/" + moved[0], 12345, 23456, 0600);
  EXPECT_EQ(own.take(), Names{junk + "/new/" + moved[0]});
}

enum class Fault {
  TmpGone,           // the message's Maildir lost its tmp/
  ReadOnly,          // the message's Maildir is on a read-only file system
  Full,              // ... on a full one
  NewPinned,         // new/ is a mount of its own: nothing can be renamed into it from tmp/
  MessagePinned,     // the message can be neither deleted nor renamed
  MoveDirMissing,
  MoveTmpIsFile,     // MoveDir holds a file named tmp
  MoveDirReadOnly,   // MoveDir is on a read-only file system, its tmp/ not made yet
  MoveNewPinned,
};
// The directory or file that the system's reason names.
enum class Blamed { MaildirTmp, MaildirNew, Message, MoveDir, MoveDirTmp, MoveDirNew };

// One row holds the fault to set up and what must come of it: the fixed result text, and the two
// halves of the reason, the path blamed and the system's words for the error.
struct FailureCase {
  const char* name;
  TSpamAction action;
  Fault fault;
  const char* result;
  Blamed blamed;
  const char* error;
};

// googletest uses this to print a parameter; without it a failing case would be shown as raw
// bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// The two less obvious errors come from mounts. A rename between two mounts fails as cross-device
// even within one file system, and a file that is itself a mount point is busy and can't be
// deleted.
const FailureCase kFailureCases[] = {
    {"mark_tmp_gone", kMarkAction, Fault::TmpGone, "Mark action: Message is not in a Maildir!", Blamed::MaildirTmp,
     "No such file or directory"},
    {"mark_read_only", kMarkAction, Fault::ReadOnly, "Mark action: Message copy failed!", Blamed::MaildirTmp,
     "Read-only file system"},
    {"mark_full", kMarkAction, Fault::Full, "Mark action: Message copy failed!", Blamed::MaildirTmp,
     "No space left on device"},
    {"mark_new_pinned", kMarkAction, Fault::NewPinned, "Mark action: File rename failed!", Blamed::MaildirNew,
     "Invalid cross-device link"},
    {"mark_message_pinned", kMarkAction, Fault::MessagePinned, "Mark action: Error deleting message file!",
     Blamed::Message, "Device or resource busy"},
    {"move_dir_missing", kMoveAction, Fault::MoveDirMissing, "Message move failed!", Blamed::MoveDir,
     "No such file or directory"},
    {"move_tmp_is_file", kMoveAction, Fault::MoveTmpIsFile, "Message move failed!", Blamed::MoveDirTmp,
     "Not a directory"},
    {"move_dir_read_only", kMoveAction, Fault::MoveDirReadOnly, "Message move failed!", Blamed::MoveDirTmp,
     "Read-only file system"},
    {"move_new_pinned", kMoveAction, Fault::MoveNewPinned, "Message move failed!", Blamed::MoveDirNew,
     "Invalid cross-device link"},
    {"move_message_pinned", kMoveAction, Fault::MessagePinned, "Move action: Error deleting message file!",
     Blamed::Message, "Device or resource busy"},
};

class MaildirFailureTable : public testing::TestWithParam<FailureCase> {};

// A failed step leaves the message as it was and nothing of the copy in either Maildir; the result
// text stays as it is and the reason names the directory or file where the system said no.
TEST_P(MaildirFailureTable, LeavesTheMessageAndGivesTheSystemsReason) {
  const FailureCase& c = GetParam();
  const test::TempHome home;
  std::optional<test::TmpfsMount> fs;
  // Declared after home, the mounts are destroyed before it, while the paths they sit on still
  // exist.
  std::optional<test::PinnedFile> pin;
  // An empty path means that the mount was refused, which the checks below turn into a skip.
  const auto mountFs = [&] {
    fs.emplace("1m");
    return fs->mounted() ? fs->path() : std::string();
  };

  std::string maildir = home.path() + "/mail";
  if (c.fault == Fault::ReadOnly || c.fault == Fault::Full) maildir = mountFs();
  if (maildir.empty()) GTEST_SKIP() << "mounting a tmpfs was refused";
  MakeMaildir(maildir);
  // The size field is right for the 4 bytes of "SPAM", so the name is a plausible one and the
  // fault is the only thing out of order.
  const std::string oldName = "1765000000.M12P345.host,S=4:2,S";
  const std::string path = maildir + "/new/" + oldName;
  test::WriteBytes(path, "SPAM");
  const std::string output = home.write("sa.tmp", kOutput);

  TIniRec settings;
  settings.StoreLayout = kMaildirLayout;
  settings.SpamAction = c.action;
  settings.MoveDir = home.path() + "/junk";
  if (c.fault == Fault::MoveDirReadOnly) settings.MoveDir = mountFs();
  // MoveDir goes read-only before anything is made in it, so the action itself must fail when it
  // tries to make tmp/. For other faults the && keeps fs from being used while it is empty.
  if (settings.MoveDir.empty() || (c.fault == Fault::MoveDirReadOnly && !fs->RemountReadOnly()))
    GTEST_SKIP() << "mounting a tmpfs was refused";
  // With a read-only MoveDir this does nothing, because the mounted directory already exists.
  if (c.fault != Fault::MoveDirMissing) std::filesystem::create_directories(settings.MoveDir);
  // new/ has to exist before it can be pinned further down.
  if (c.fault == Fault::MoveNewPinned) MakeMaildir(settings.MoveDir);
  if (c.fault == Fault::MoveTmpIsFile) home.write("junk/tmp", "a file");
  if (c.fault == Fault::TmpGone) std::filesystem::remove(maildir + "/tmp");
  // Mounted onto itself, new/ keeps its contents but becomes a mount apart from tmp/, so the copy
  // can be written and only its rename fails.
  if (c.fault == Fault::NewPinned) pin.emplace(maildir + "/new");
  if (c.fault == Fault::MoveNewPinned) pin.emplace(settings.MoveDir + "/new");

  // The message is opened before its file system turns read-only or full and before it is pinned,
  // so that these faults meet the action and not the opening.
  const MessageFile message = Opened(maildir, path);
  if (c.fault == Fault::ReadOnly && !fs->RemountReadOnly()) GTEST_SKIP() << "remounting a tmpfs was refused";
  // Filling comes last because the Maildir and the message need room themselves; after that the
  // copy finds none.
  if (c.fault == Fault::Full) fs->FillUp();
  if (c.fault == Fault::MessagePinned) pin.emplace(path);
  if (pin && !pin->pinned()) GTEST_SKIP() << "bind-mounting onto itself was refused";

  OwnFiles own;
  std::string reason;
  // The points passed for marking match the hits=9.0 in kOutput. Moving takes no points.
  const std::string result = c.action == kMarkAction ? MarkAction(settings, message, output, "9.0", &own, &reason)
                                                     : MoveAction(settings, message, output, &own, &reason);
  EXPECT_EQ(result, c.result);
  const std::map<Blamed, std::string> blamedFile = {
      {Blamed::MaildirTmp, maildir + "/tmp"},        {Blamed::MaildirNew, maildir + "/new"},
      {Blamed::Message, path},                       {Blamed::MoveDir, settings.MoveDir},
      {Blamed::MoveDirTmp, settings.MoveDir + "/tmp"}, {Blamed::MoveDirNew, settings.MoveDir + "/new"}};
  // Only this part of the reason is fixed, for a full disk the quoted path of tmp/ followed by ":
  // No space left on device." Other words may stand around it.
  EXPECT_NE(reason.find("\"" + blamedFile.at(c.blamed) + "\": " + c.error + "."), std::string::npos) << reason;

  EXPECT_EQ(ReadFile(path), "SPAM");
  EXPECT_EQ(ListDir(maildir + "/new"), Names{oldName}) << "no marked copy beside it";
  // Under TmpGone this directory does not exist, as new/ in MoveDir does not for several faults,
  // so ListDir must give no names for a missing directory.
  EXPECT_EQ(ListDir(maildir + "/tmp"), Names{});
  EXPECT_EQ(ListDir(settings.MoveDir + "/new"), Names{});
  // In that case tmp is the plain file put there by the test, so there is no directory to list.
  if (c.fault != Fault::MoveTmpIsFile) {
    EXPECT_EQ(ListDir(settings.MoveDir + "/tmp"), Names{});
  }
  // The classifier's output survives a failed action unchanged.
  EXPECT_EQ(ReadFile(output), kOutput);
  // A copy that was written and then taken back must not stay listed as an own file.
  EXPECT_EQ(own.take(), Names{});
}

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Actions, MaildirFailureTable, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane
