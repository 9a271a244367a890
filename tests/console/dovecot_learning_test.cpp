// Learning from moves on a real Dovecot with a real IMAP client (Python's imaplib) and the real
// SpamAssassin on a Bayes database of the test's own: a MOVE of a ham into Junk teaches spam, one
// back out teaches ham, a MOVE to Trash and a flag change teach nothing; with a spamd that keeps
// each user's Bayes apart, each user's moves teach that user's database.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>

#include "dovecot_server.h"
#include "processing/learning/bayes_counts.h"
#include "program_run.h"
#include "testsupport/spamd_support.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

// client.py COMMAND ACTION MAILBOX SUBJECT [TARGET]: ACTION is move (UID MOVE to TARGET) or seen
// (STORE +FLAGS \Seen) for the messages of MAILBOX whose subject holds SUBJECT.
constexpr const char* kClient = R"py(import imaplib, sys
command, action, mailbox, subject = sys.argv[1:5]
imap = imaplib.IMAP4_stream(command)
imap.select('"%s"' % mailbox)
status, found = imap.uid("SEARCH", None, "SUBJECT", '"%s"' % subject)
uids = b",".join(found[0].split())
assert status == "OK" and uids, "nothing found"
if action == "move":
    status, _ = imap.uid("MOVE", uids, '"%s"' % sys.argv[5])
else:
    status, _ = imap.uid("STORE", uids, "+FLAGS", "(\\Seen)")
assert status == "OK", status
imap.logout()
)py";

bool HavePython() { return ::access("/usr/bin/python3", X_OK) == 0; }

// client.py as user on dovecot: the arguments as kClient takes them after its COMMAND.
void Imap(const test::DovecotServer& dovecot, const std::string& client, const std::string& user,
          const std::vector<std::string>& arguments) {
  QProcess python;
  QStringList list{QString::fromStdString(client), QString::fromStdString(dovecot.imapCommand(user))};
  for (const std::string& argument : arguments) list << QString::fromStdString(argument);
  python.start("/usr/bin/python3", list);
  EXPECT_TRUE(python.waitForFinished(60000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

TEST(DovecotLearning, ImapMovesIntoAndOutOfJunkTeachBayesAndTrashAndFlagsDoNot) {
  if (::geteuid() != 0) GTEST_SKIP() << "Dovecot's mail users need root";
  if (!test::DovecotServer::Installed() || !HavePython()) GTEST_SKIP() << "Dovecot or Python is not installed here";
  if (!test::HaveSpamAssassin()) GTEST_SKIP() << "SpamAssassin is not installed here";
  const test::DovecotServer dovecot;
  ASSERT_EQ(dovecot.error(), "");
  for (const char* mailbox : {"Junk", "Trash"})
    ASSERT_EQ(dovecot.doveadm({"mailbox", "create", "-u", "ann", mailbox}).status, 0);

  const test::TempHome home;
  const std::string client = home.write("client.py", kClient);
  TIniRec sa;
  sa.ExePath = "/usr/bin/spamassassin";
  sa.ConfigDir = "/usr/share/spamassassin";
  sa.UserPrefs = home.write("user_prefs.txt", test::ReadFile(test::SourcePath("packaging/user_prefs.txt")) +
                                                  "\nbayes_path " + home.file("bayes/bayes") + "\n");
  home.write("norvane.ini", "[settings]\nDirToMonitor=" + dovecot.maildir("ann") +
                                "\nStoreLayout=maildir\nMonitorSubDirs=1\nSpamAction=1\nLearnFromMoves=1"
                                "\nMaxMessageSize=1024\nLogFile=" + home.file("norvane.log") +
                                "\n[spamassassin]\nSpamdHosts=\nUserPrefs=" + sa.UserPrefs + "\n");
  test::ConsoleProgram norvane(home.path());
  ASSERT_TRUE(norvane.start()) << norvane.err;
  ASSERT_EQ(dovecot.deliver("ann", test::HamMessage()).status, 0);
  ASSERT_EQ(dovecot.deliver("ann", test::GtubeMessage()).status, 0);
  ASSERT_TRUE(test::WaitFor([&] { return norvane.handledPaths().size() >= 2; }, std::chrono::seconds(180)))
      << norvane.out << norvane.err;

  const auto imap = [&](const std::vector<std::string>& arguments) { Imap(dovecot, client, "ann", arguments); };
  const auto learnedLines = [&](const char* text) { return test::Occurrences(test::ReadFile(home.file("norvane.log")), text); };
  const char* const spamLine = "Learned as spam: moved to Junk";
  const char* const hamLine = "Learned as ham: moved out of Junk";

  imap({"move", "INBOX", "Minutes", "Junk"});
  ASSERT_TRUE(test::WaitFor([&] { return learnedLines(spamLine) == 1; }, std::chrono::seconds(120)));
  const auto afterSpam = DumpBayesCounts(sa);
  ASSERT_TRUE(afterSpam);
  EXPECT_EQ(afterSpam->spam, 1);
  EXPECT_EQ(afterSpam->ham, 0);

  imap({"seen", "Junk", "Minutes"});                   // read in Junk: new/ to cur/, a flag
  imap({"move", "INBOX", "won a prize", "Trash"});     // the marked spam thrown away
  imap({"move", "Junk", "Minutes", "INBOX"});          // not spam after all
  ASSERT_TRUE(test::WaitFor([&] { return learnedLines(hamLine) == 1; }, std::chrono::seconds(120)));
  const auto afterHam = DumpBayesCounts(sa);
  ASSERT_TRUE(afterHam);
  EXPECT_EQ(afterHam->spam, 0) << "the spam it was taught is forgotten";
  EXPECT_EQ(afterHam->ham, 1) << "Trash taught nothing";
  EXPECT_EQ(learnedLines(spamLine), 1u) << "the flag change taught nothing";

  norvane.process().terminate();
  ASSERT_TRUE(norvane.process().waitForFinished(30000));
  EXPECT_EQ(norvane.handledPaths().size(), 2u) << "moved messages are not scanned again: " << norvane.out;
  const std::string log = dovecot.log();
  for (const char* complaint : {"mismatch", "orrupt", "rror", "Broken"})
    EXPECT_EQ(log.find(complaint), std::string::npos) << log;
}

// spamd keeps a Bayes database per user (its virtual users' directories): ann's move of a ham into
// Junk teaches ann's, bob's move of a spam out of his INBOX into a folder teaches bob's, and
// neither touches the other's.
TEST(DovecotLearning, EachUsersMovesTeachThatUsersBayes) {
  if (::geteuid() != 0) GTEST_SKIP() << "Dovecot's mail users need root";
  if (!test::DovecotServer::Installed() || !HavePython()) GTEST_SKIP() << "Dovecot or Python is not installed here";
  if (!test::HaveSpamd() || !test::HaveSpamAssassin()) GTEST_SKIP() << "spamd or SpamAssassin is not installed here";
  const test::DovecotServer dovecot;
  ASSERT_EQ(dovecot.error(), "");
  ASSERT_EQ(dovecot.doveadm({"mailbox", "create", "-u", "ann", "Junk"}).status, 0);
  ASSERT_EQ(dovecot.doveadm({"mailbox", "create", "-u", "bob", "Keep"}).status, 0);
  // spamd's children (nobody) write each user's Bayes into that user's directory.
  const test::TempHome users;
  ::chmod(users.path().c_str(), 0755);
  const passwd* nobody = ::getpwnam("nobody");
  const group* nogroup = ::getgrnam("nogroup");
  ASSERT_TRUE(nobody && nogroup);
  for (const char* user : {"ann", "bob"}) {
    ASSERT_EQ(::mkdir(users.file(user).c_str(), 0755), 0);
    ASSERT_EQ(::chown(users.file(user).c_str(), nobody->pw_uid, nogroup->gr_gid), 0);
  }
  const test::SpamdServer spamd(nullptr, users.path(), {"--allow-tell"});
  ASSERT_EQ(spamd.error(), "");

  const test::TempHome home;
  const std::string client = home.write("client.py", kClient);
  home.write("norvane.ini", "[settings]\nDirToMonitor=" + dovecot.mailRoot() +
                                "\nStoreLayout=maildir\nMonitorSubDirs=1\nSpamAction=1\nLearnFromMoves=1"
                                "\nUserFromPath=" + dovecot.mailRoot() + "/%u/Maildir"
                                "\nMaxMessageSize=1024\nLogFile=" + home.file("norvane.log") +
                                "\n[spamassassin]\nSpamdHosts=" + spamd.socketPath() +
                                "\nUserPrefs=" + test::SourcePath("packaging/user_prefs.txt") + "\n");
  test::ConsoleProgram norvane(home.path());
  ASSERT_TRUE(norvane.start()) << norvane.err;
  ASSERT_EQ(dovecot.deliver("ann", test::HamMessage()).status, 0);
  ASSERT_EQ(dovecot.deliver("bob", test::GtubeMessage()).status, 0);
  ASSERT_TRUE(test::WaitFor([&] { return norvane.handledPaths().size() >= 2; }, std::chrono::seconds(180)))
      << norvane.out << norvane.err;
  const auto lessons = [&] { return test::Occurrences(test::ReadFile(home.file("norvane.log")), "Learned as "); };
  const auto bayesOf = [&](const std::string& user) {
    TIniRec dump;
    dump.ExePath = "/usr/bin/spamassassin";
    dump.ConfigDir = "/usr/share/spamassassin";
    dump.UserPrefs = home.write("prefs-" + user, "bayes_path " + users.file(user) + "/bayes\n");
    return DumpBayesCounts(dump).value_or(BayesCounts{});
  };

  Imap(dovecot, client, "ann", {"move", "INBOX", "Minutes", "Junk"});
  ASSERT_TRUE(test::WaitFor([&] { return lessons() == 1; }, std::chrono::seconds(120)));
  Imap(dovecot, client, "bob", {"move", "INBOX", "won a prize", "Keep"});
  ASSERT_TRUE(test::WaitFor([&] { return lessons() == 2; }, std::chrono::seconds(120)));
  const BayesCounts ann = bayesOf("ann");
  const BayesCounts bob = bayesOf("bob");
  EXPECT_EQ(ann.spam, 1);
  EXPECT_EQ(ann.ham, 0);
  EXPECT_EQ(bob.spam, 0);
  EXPECT_EQ(bob.ham, 1);
  const std::string log = test::ReadFile(home.file("norvane.log"));
  EXPECT_NE(log.find("Learned as spam: moved to Junk"), std::string::npos) << log;
  EXPECT_NE(log.find("Learned as ham: moved out of Junk"), std::string::npos) << log;
}

}  // namespace
}  // namespace norvane
