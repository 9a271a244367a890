/*
 * Runs spam verdicts on real files and checks the returned text, the files left behind and the
 * record. The table test prepares a message, an output file and at most one fault, hands a
 * completed scan to AnalyseResult and compares the outcome with the row. Faults are real mounts,
 * missing files and unusable paths, so the error texts come from the system. Setup order matters:
 * the message is written and scanned before its fault is applied. The last tests call MarkAction
 * and MoveAction directly for file ownership, neighbouring files and the list of own files.
 */
#include "processing/verdict/spam_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>

#include "processing/verdict/analyse_result.h"
#include "testsupport/testsupport.h"
#include "testsupport/tmpfs_mount.h"
#include "testsupport/verdict_support.h"

namespace norvane {
namespace {

using test::FileExists;
using test::ListDir;
using test::ReadFile;
using Names = std::vector<std::string>;

// A row has one of these, set up by the test body before AnalyseResult runs. The full and
// read-only faults need a tmpfs and the pinned ones a bind mount, so those rows are skipped where
// mounting is refused.
enum class Fault {
  None,
  NoOutput,            // the classifier left no output file
  MessageGone,         // the message was taken away before its analysis
  MessagePinned,       // the message can be neither deleted nor replaced
  OutputPinned,        // the output file cannot be deleted
  MessageDirFull,      // the message lives on a full file system
  MessageDirReadOnly,  // ... on a read-only one
  MoveDirMissing,
  MoveDirIsFile,
  MoveDirFull,
  MoveDirReadOnly,
  MoveDirNameTooLong,  // a component of MoveDir is longer than a name may be
  MoveNameTooLong,     // the extension makes spam_<n> longer than a name may be
};
// The file or directory that the system's reason names; Nothing: there is no reason to give.
enum class Blamed { Nothing, Message, MessageDir, Output, MoveDir };
enum class Left { Original, Output, Gone };  // what the message path holds afterwards
using Counted = Tally;                       // the counter the verdict raises

// The fields from action to fault describe the setup, those from result on the expected outcome.
// blamed and error belong together: with Blamed::Nothing the verdict's reason must be empty and
// error is not looked at.
struct ActionCase {
  const char* name;
  TSpamAction action;
  bool deleteOverPoints;  // DoSpamDelPoints, with SpamDelPoints 10
  const char* points;     // the "hits=" text; nullptr for a message that is not spam
  Fault fault;
  const char* result;
  Left message;
  bool outputStays;
  bool movedCopy;  // MoveDir holds spam_0.msg with the output
  Counted counted;
  Blamed blamed;
  const char* error;  // the system's text for the failure
};

// gtest finds this overload through the argument's namespace and prints the row's name in a
// failure message instead of the raw bytes of the struct.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

// The pinned rows fix the order of deletions. When the threshold turns a mark into a deletion, the
// output goes first: a pinned output leaves the message untouched, a pinned message is found with
// the output already gone. kDeleteAction works the other way round, message first. At the
// threshold itself 9.9 is marked and 10.0 deleted, while an empty text and "12,5" give no number
// to compare and are marked.
const ActionCase kActionCases[] = {
    {"mark", kMarkAction, false, "12.3", Fault::None, "Spam message marked.", Left::Output, true, false, Counted::Spam,
     Blamed::Nothing, ""},
    {"mark_without_threshold", kMarkAction, false, "1000.0", Fault::None, "Spam message marked.", Left::Output, true,
     false, Counted::Spam, Blamed::Nothing, ""},
    {"mark_below_threshold", kMarkAction, true, "9.9", Fault::None, "Spam message marked.", Left::Output, true, false,
     Counted::Spam, Blamed::Nothing, ""},
    {"mark_without_points", kMarkAction, true, "", Fault::None, "Spam message marked.", Left::Output, true, false,
     Counted::Spam, Blamed::Nothing, ""},
    {"mark_points_not_a_number", kMarkAction, true, "12,5", Fault::None, "Spam message marked.", Left::Output, true,
     false, Counted::Spam, Blamed::Nothing, ""},
    {"mark_at_threshold_deletes", kMarkAction, true, "10.0", Fault::None, "Message deleted.", Left::Gone, false, false,
     Counted::Spam, Blamed::Nothing, ""},
    {"mark_delete_output_pinned", kMarkAction, true, "10.0", Fault::OutputPinned,
     "Mark action: Error deleting temp file!", Left::Original, true, false, Counted::Spam, Blamed::Output,
     "Device or resource busy"},
    {"mark_delete_message_pinned", kMarkAction, true, "10.0", Fault::MessagePinned,
     "Mark action: Error deleting message file!", Left::Original, false, false, Counted::Spam, Blamed::Message,
     "Device or resource busy"},
    {"mark_message_dir_full", kMarkAction, false, "12.3", Fault::MessageDirFull, "Mark action: Message copy failed!",
     Left::Original, true, false, Counted::Spam, Blamed::MessageDir, "No space left on device"},
    {"mark_message_dir_read_only", kMarkAction, false, "12.3", Fault::MessageDirReadOnly,
     "Mark action: Message copy failed!", Left::Original, true, false, Counted::Spam, Blamed::MessageDir,
     "Read-only file system"},
    {"mark_message_pinned", kMarkAction, false, "12.3", Fault::MessagePinned, "Mark action: File rename failed!",
     Left::Original, true, false, Counted::Spam, Blamed::Message, "Device or resource busy"},
    {"mark_message_gone", kMarkAction, false, "12.3", Fault::MessageGone, "Mark action: Error deleting message file!",
     Left::Gone, true, false, Counted::Spam, Blamed::Message, "No such file or directory"},
    {"delete", kDeleteAction, false, "12.3", Fault::None, "Spam message deleted.", Left::Gone, false, false,
     Counted::Spam, Blamed::Nothing, ""},
    {"delete_message_pinned", kDeleteAction, false, "12.3", Fault::MessagePinned,
     "Delete action: Error deleting message file!", Left::Original, true, false, Counted::Spam, Blamed::Message,
     "Device or resource busy"},
    {"delete_output_pinned", kDeleteAction, false, "12.3", Fault::OutputPinned,
     "Delete action: Error deleting temp file!", Left::Gone, true, false, Counted::Spam, Blamed::Output,
     "Device or resource busy"},
    {"ignore", kIgnoreAction, false, "12.3", Fault::None, "Spam message ignored.", Left::Original, false, false,
     Counted::Spam, Blamed::Nothing, ""},
    {"ignore_output_pinned", kIgnoreAction, false, "12.3", Fault::OutputPinned,
     "Ignore action: Error deleting temp file!", Left::Original, true, false, Counted::Spam, Blamed::Output,
     "Device or resource busy"},
    {"move", kMoveAction, false, "12.3", Fault::None, "Spam message moved.", Left::Gone, false, true, Counted::Spam,
     Blamed::Nothing, ""},
    {"move_dir_missing", kMoveAction, false, "12.3", Fault::MoveDirMissing, "Message move failed!", Left::Original,
     true, false, Counted::Spam, Blamed::MoveDir, "No such file or directory"},
    {"move_dir_is_file", kMoveAction, false, "12.3", Fault::MoveDirIsFile, "Message move failed!", Left::Original, true,
     false, Counted::Spam, Blamed::MoveDir, "Not a directory"},
    {"move_dir_full", kMoveAction, false, "12.3", Fault::MoveDirFull, "Message move failed!", Left::Original, true,
     false, Counted::Spam, Blamed::MoveDir, "No space left on device"},
    {"move_dir_read_only", kMoveAction, false, "12.3", Fault::MoveDirReadOnly, "Message move failed!", Left::Original,
     true, false, Counted::Spam, Blamed::MoveDir, "Read-only file system"},
    {"move_dir_name_too_long", kMoveAction, false, "12.3", Fault::MoveDirNameTooLong, "Message move failed!",
     Left::Original, true, false, Counted::Spam, Blamed::MoveDir, "File name too long"},
    {"move_name_too_long", kMoveAction, false, "12.3", Fault::MoveNameTooLong, "Message move failed!", Left::Original,
     true, false, Counted::Spam, Blamed::MoveDir, "File name too long"},
    {"move_message_pinned", kMoveAction, false, "12.3", Fault::MessagePinned,
     "Move action: Error deleting message file!", Left::Original, true, false, Counted::Spam, Blamed::Message,
     "Device or resource busy"},
    {"move_message_dir_read_only", kMoveAction, false, "12.3", Fault::MessageDirReadOnly,
     "Move action: Error deleting message file!", Left::Original, true, false, Counted::Spam, Blamed::Message,
     "Read-only file system"},
    {"move_message_gone", kMoveAction, false, "12.3", Fault::MessageGone, "Move action: Error deleting message file!",
     Left::Gone, true, false, Counted::Spam, Blamed::Message, "No such file or directory"},
    {"move_output_pinned", kMoveAction, false, "12.3", Fault::OutputPinned, "Move action: Error deleting temp file!",
     Left::Gone, true, true, Counted::Spam, Blamed::Output, "Device or resource busy"},
    {"unknown_action", kUnknownAction, false, "12.3", Fault::None, "", Left::Original, true, false, Counted::Spam,
     Blamed::Nothing, ""},
    {"unknown_action_5", static_cast<TSpamAction>(5), false, "12.3", Fault::None, "", Left::Original, true, false,
     Counted::Spam, Blamed::Nothing, ""},
    {"not_spam", kMarkAction, false, nullptr, Fault::None, "Non spam message.", Left::Original, false, false,
     Counted::NonSpam, Blamed::Nothing, ""},
    {"not_spam_output_pinned", kMarkAction, false, nullptr, Fault::OutputPinned, "Error deleting temp file!",
     Left::Original, true, false, Counted::NonSpam, Blamed::Output, "Device or resource busy"},
    {"no_output", kMarkAction, false, "12.3", Fault::NoOutput, "No SpamAssassin output file found.", Left::Original,
     false, false, Counted::Skipped, Blamed::Nothing, ""},
};

// Has no X-Spam header, so comparing bytes tells the original from whatever OutputFor builds.
const std::string kMessage = "From: a@x.invalid\nTo: b@y.invalid\nSubject: offer\n\nBuy now.\n";

// Larger than the small file systems of the tests, so that a copy onto one runs out of space.
std::string OutputFor(const char* points) {
  std::string output = "From: a@x.invalid\nTo: b@y.invalid\nSubject: offer\n";
  // A null points still yields a score, hits=1.0, which is why the record of a message that is not
  // spam is expected to hold "1.0".
  if (!points) {
    output += "X-Spam-Status: No, hits=1.0 required=5.0 tests=NONE\n";
  } else {
    output += "X-Spam-Flag: YES\n";
    // An empty string is different from null: the message is spam, but its status line has no
    // hits= at all. Other texts go in unchanged, even "12,5".
    output += *points ? std::string("X-Spam-Status: Yes, hits=") + points + " required=5.0 tests=X\n"
                      : std::string("X-Spam-Status: Yes, required=5.0 tests=X\n");
  }
  output += "\n";
  // 4000 lines of 31 bytes make 124,000 bytes of body.
  for (int i = 0; i < 4000; ++i) output += "Buy now, this offer ends soon.\n";
  return output;
}

class SpamActionTable : public testing::TestWithParam<ActionCase> {};

TEST_P(SpamActionTable, LeavesFilesCountersAndRecordsAsExpected) {
  const ActionCase& c = GetParam();
  // Declared first and so destroyed last: the pin goes first, then the mounts, then the rig, and
  // the directory they were set up in at the end.
  test::TempHome home;
  // Debug mode is on because the failing rows look for their result line in the debug log.
  test::VerdictRig rig(home, /*debugMode=*/true);
  rig.settings.SpamAction = c.action;
  rig.settings.DoSpamDelPoints = c.deleteOverPoints;
  // Set for every row, so that DoSpamDelPoints alone switches the threshold on:
  // mark_without_threshold scores 1000.0 and is still only marked.
  rig.settings.SpamDelPoints = 10;

  std::optional<test::TmpfsMount> messageFs;
  std::optional<test::TmpfsMount> moveFs;
  std::string messageDir = home.file("store");
  if (c.fault == Fault::MessageDirFull || c.fault == Fault::MessageDirReadOnly) {
    // The optional keeps the mount alive until the test ends, and the root of the mount takes the
    // place of the store directory.
    messageDir = messageFs.emplace().path();
    if (!messageFs->mounted()) GTEST_SKIP() << "mounting a tmpfs was refused";
  }
  const std::string messagePath = messageDir + "/X.msg";
  test::WriteBytes(messagePath, kMessage);
  // Taken while the message still exists and its file system is writable. mark_message_gone and
  // move_message_gone depend on this order: they test a message that vanished after it was opened.
  const MessageFile scanned = test::Scanned(messagePath);
  if (c.fault == Fault::MessageGone) ::unlink(messagePath.c_str());
  // Comes after the message is written, since a read-only mount would refuse to create it.
  if (c.fault == Fault::MessageDirReadOnly && !messageFs->RemountReadOnly())
    GTEST_SKIP() << "remounting a tmpfs read-only was refused";

  if (c.fault == Fault::MoveDirMissing) rig.settings.MoveDir = home.file("nowhere");
  // 300 bytes exceed the 255 that Linux file systems commonly allow for one name.
  if (c.fault == Fault::MoveDirNameTooLong) rig.settings.MoveDir = home.file(std::string(300, 'd'));
  // The extension is 256 bytes with its dot, so spam_0 plus extension comes to 262 and cannot be
  // created, although MoveDir itself is usable.
  if (c.fault == Fault::MoveNameTooLong) rig.settings.MessageExtention = "." + std::string(255, 'x');
  if (c.fault == Fault::MoveDirIsFile) rig.settings.MoveDir = home.write("plain", "plain");
  // Nothing fills the mount beforehand for MoveDirFull; the output is simply larger than the space
  // it offers. Only MoveDirReadOnly goes on to the remount.
  if (c.fault == Fault::MoveDirFull || c.fault == Fault::MoveDirReadOnly) {
    rig.settings.MoveDir = moveFs.emplace().path();
    if (!moveFs->mounted() || (c.fault == Fault::MoveDirReadOnly && !moveFs->RemountReadOnly()))
      GTEST_SKIP() << "mounting a tmpfs was refused";
  }

  const std::string output = OutputFor(c.points);
  const std::string outputPath = rig.paths.SaTempFile;
  if (c.fault != Fault::NoOutput) test::WriteBytes(outputPath, output);

  // A file bind-mounted onto itself is a mount point, and the kernel answers an attempt to delete
  // it or rename over it with "Device or resource busy", even for root. The file must exist to be
  // pinned, so this follows all the writing.
  std::optional<test::PinnedFile> pin;
  if (c.fault == Fault::MessagePinned) pin.emplace(messagePath);
  if (c.fault == Fault::OutputPinned) pin.emplace(outputPath);
  if (pin && !pin->pinned()) GTEST_SKIP() << "bind-mounting a file onto itself was refused";

  const ScanOutcome completed{ScanOutcome::Kind::Completed, ""};
  // Going through AnalyseResult rather than a single action also covers the reading of the X-Spam
  // headers, the threshold and the choice of action.
  const Verdict verdict = AnalyseResult(rig.ctx, messagePath, completed, outputPath, &scanned);
  EXPECT_EQ(verdict.text, c.result);
  // The result text stays as it is; the reason says which file and what the system answered.
  const std::map<Blamed, std::string> blamedFile = {{Blamed::Message, messagePath},
                                                    {Blamed::MessageDir, messageDir},
                                                    {Blamed::Output, outputPath},
                                                    {Blamed::MoveDir, rig.settings.MoveDir}};
  if (c.blamed == Blamed::Nothing) {
    EXPECT_EQ(verdict.reason, "");
  } else {
    // Searches for a fragment, so the reason may say more around it. For delete_message_pinned the
    // fragment is the quoted path of X.msg, a colon, and "Device or resource busy" with a full
    // stop.
    EXPECT_NE(verdict.reason.find("\"" + blamedFile.at(c.blamed) + "\": " + c.error + "."), std::string::npos)
        << verdict.reason;
    EXPECT_NE(test::ReadFile(rig.paths.DebugLogFile).find(verdict.text + " " + verdict.reason), std::string::npos)
        << "the debug log's result line carries the reason";
  }

  switch (c.message) {
    case Left::Original:
      EXPECT_EQ(ReadFile(messagePath), kMessage);
      break;
    case Left::Output:
      EXPECT_EQ(ReadFile(messagePath), output);
      break;
    case Left::Gone:
      EXPECT_FALSE(FileExists(messagePath));
      break;
  }
  // Holds for failed rows too: in mark_message_dir_full the copy runs out of space, and what was
  // written of it must be gone again.
  EXPECT_EQ(ListDir(messageDir), c.message == Left::Gone ? Names{} : Names{"X.msg"}) << "no copy left beside it";
  EXPECT_EQ(FileExists(outputPath), c.outputStays);
  // An output that stays must be complete, so that a failed action has not damaged the only marked
  // version.
  if (c.outputStays) {
    EXPECT_EQ(ReadFile(outputPath), output);
  }

  // A missing MoveDir must not be created by the attempt, and a plain file in its place must keep
  // its content.
  if (c.fault == Fault::MoveDirMissing) {
    EXPECT_FALSE(FileExists(rig.settings.MoveDir));
  } else if (c.fault == Fault::MoveDirIsFile) {
    EXPECT_EQ(ReadFile(rig.settings.MoveDir), "plain");
  } else {
    // Applies to rows of every action, so marking or deleting must not put anything here either.
    // In move_message_pinned the directory has to be empty, or the message would exist twice; in
    // move_output_pinned the copy stays, because the message is already gone.
    EXPECT_EQ(ListDir(rig.settings.MoveDir), c.movedCopy ? Names{"spam_0.msg"} : Names{});
    // Where no copy is expected, this counts on ReadFile giving an empty string for a file that
    // does not exist.
    EXPECT_EQ(ReadFile(rig.settings.MoveDir + "/spam_0.msg"), c.movedCopy ? output : "");
  }

  EXPECT_EQ(verdict.tally, c.counted);
  // Without classifier output there is nothing to record, only the Skipped tally.
  if (c.counted == Counted::Skipped) {
    EXPECT_FALSE(verdict.record);
  } else {
    // An assertion rather than an expectation, because the next lines dereference the record.
    ASSERT_TRUE(verdict.record);
    EXPECT_EQ(verdict.record->Result, c.result);
    // Points are recorded as the text found, so "12,5" is kept even though it is no number for the
    // threshold.
    EXPECT_EQ(verdict.record->Points, c.points ? c.points : "1.0");
  }
}

// gtest allows only letters, digits and underscores in these names and wants them unique, so a new
// row's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Actions, SpamActionTable, testing::ValuesIn(kActionCases),
                         [](const testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

// The marked text takes the message's place as a new file, which would otherwise belong to the
// process that created it.
TEST(MarkAction, ReplacedMessageKeepsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  test::TempHome home;
  const std::string message = home.write("X.msg", kMessage);
  const std::string output = home.write("sa.tmp", OutputFor("12.3"));
  // Both ids differ from root's 0, so a replacement that merely kept its creator's owner and group
  // would fail below.
  ASSERT_EQ(::chown(message.c_str(), 12345, 23456), 0);
  ASSERT_EQ(::chmod(message.c_str(), 0640), 0);

  TIniRec settings;
  EXPECT_EQ(MarkAction(settings, test::Scanned(message), output, "12.3"), "Spam message marked.");
  struct stat st {};
  ASSERT_EQ(::lstat(message.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_gid, 23456u);
  // The mask drops the file type bits and keeps the permissions together with the setuid, setgid
  // and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(message), OutputFor("12.3"));
}

// X.msg.sa may be another message (with the extension ".sa") or anything else: marking X.msg
// leaves whatever stands there as it was, and follows no link.
TEST(MarkAction, FileNamedLikeTheMarkedCopySurvives) {
  test::TempHome home;
  const std::string victim = home.write("victim", "victim");
  // make plants something under the name X.msg.sa, and unchanged tells afterwards whether it is
  // still the same.
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    std::function<bool(const std::string&)> unchanged;
  } cases[] = {
      {"another message", [](const std::string& sa) { test::WriteBytes(sa, "another message"); },
       [](const std::string& sa) { return ReadFile(sa) == "another message"; }},
      {"link to another file", [&](const std::string& sa) { ASSERT_EQ(::symlink(victim.c_str(), sa.c_str()), 0); },
       [&](const std::string& sa) {
         // lstat looks at the link itself, so a link replaced by a regular file is noticed;
         // reading victim shows that nothing was written through it.
         struct stat st {};
         return ::lstat(sa.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ReadFile(victim) == "victim";
       }},
      {"directory", [](const std::string& sa) { ASSERT_EQ(::mkdir(sa.c_str(), 0700), 0); },
       [](const std::string& sa) { return ListDir(sa).empty(); }},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case keeps the exact listing at the end of the loop free of
    // leftovers from the case before.
    const test::TempHome store;
    const std::string message = store.write("X.msg", kMessage);
    const std::string output = store.write("sa.tmp", OutputFor("12.3"));
    c.make(message + ".sa");
    EXPECT_EQ(MarkAction(TIniRec{}, test::Scanned(message), output, "12.3"), "Spam message marked.") << c.name;
    EXPECT_EQ(ReadFile(message), OutputFor("12.3")) << c.name;
    EXPECT_TRUE(c.unchanged(message + ".sa")) << c.name;
    // Exactly these three names may remain, so a working copy under some other name would show up.
    // sa.tmp is among them because marking leaves the output in place.
    EXPECT_EQ(ListDir(store.path()), (Names{"X.msg", "X.msg.sa", "sa.tmp"})) << c.name;
  }
}

TEST(MoveAction, RegistersTheMovedFileAsOurOwn) {
  test::TempHome home;
  test::VerdictRig rig(home);
  const std::string message = home.write("store/X.msg", kMessage);
  const std::string output = home.write("work/sa.tmp", OutputFor("12.3"));
  // The last argument collects the files the program creates itself; the kill tests pass nullptr
  // there.
  EXPECT_EQ(MoveAction(rig.settings, test::Scanned(message), output, &rig.ownFiles), "Spam message moved.");
  // Expects one entry with the full path of the copy, and neither the deleted message nor the
  // output file.
  EXPECT_EQ(rig.ownFiles.take(), std::vector<std::string>{rig.settings.MoveDir + "/spam_0.msg"});
}

}  // namespace
}  // namespace norvane
