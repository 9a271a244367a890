// Norvane on a real Dovecot's Maildirs: the delivery agent delivers a GTUBE spam and a ham, the
// console run judges them with the real SpamAssassin, and Dovecot then reads its mailboxes without
// a size mismatch or any other complaint: the marked spam in INBOX with its flag, or the moved one
// in Junk and not in INBOX; the ham as it came. Watched as one Maildir or as a tree of users. A moved
// spam given back by --restore is in INBOX again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>

#include <memory>
#include <vector>

#include "dovecot_server.h"
#include "program_run.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::ToolRun;

struct Fetched {
  ToolRun run;
  size_t messages = 0;
  bool flaggedSpam = false;  // a message with X-Spam-Flag: YES and GTUBE's text
  bool ham = false;          // the ham, with no X-Spam header at all
};

Fetched Fetch(const test::DovecotServer& dovecot, const std::string& user, const std::string& mailbox) {
  Fetched fetched;
  fetched.run = dovecot.doveadm({"fetch", "-u", user, "guid text", "mailbox", mailbox, "ALL"});
  // Each message's fields start with its "guid:" line.
  const std::string& out = fetched.run.out;
  for (size_t at = out.find("guid: "); at != std::string::npos;) {
    const size_t next = out.find("\nguid: ", at);
    const std::string message = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
    ++fetched.messages;
    fetched.flaggedSpam = fetched.flaggedSpam || (message.find("X-Spam-Flag: YES") != std::string::npos &&
                                                  message.find("GTUBE") != std::string::npos);
    fetched.ham = fetched.ham || (message.find("X-Spam") == std::string::npos &&
                                  message.find("GTUBE") == std::string::npos);
    at = next == std::string::npos ? next : next + 1;
  }
  return fetched;
}

void ExpectReadWithoutComplaint(const Fetched& fetched, const std::string& mailbox) {
  EXPECT_EQ(fetched.run.status, 0) << mailbox << ": " << fetched.run.err;
  EXPECT_EQ(fetched.run.err.find("rror"), std::string::npos) << mailbox << ": " << fetched.run.err;
}

// A real Dovecot with the real SpamAssassin, where both are at hand and Dovecot may run its mail users.
class DovecotMaildir : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "Dovecot's mail users need root";
    if (!test::DovecotServer::Installed()) GTEST_SKIP() << "Dovecot is not installed here";
    if (!test::HaveSpamAssassin()) GTEST_SKIP() << "SpamAssassin is not installed here";
    dovecot_ = std::make_unique<test::DovecotServer>();
    ASSERT_EQ(dovecot_->error(), "");
  }

  std::unique_ptr<test::DovecotServer> dovecot_;
};

TEST_F(DovecotMaildir, SpamIsMarkedOrMovedAndDovecotReadsEveryMailboxWhole) {
  const test::DovecotServer& dovecot = *dovecot_;

  const struct {
    std::vector<std::string> users;
    bool tree;  // the whole mail root watched, one Maildir per user; else the first user's Maildir
    int action;
    bool subdirs;  // with the subtree, the moved spam lands in the watched tree
    const char* spamMailbox;
    const char* result;
  } cases[] = {
      {{"marked"}, false, 1, false, "INBOX", "Spam message marked."},
      {{"moved"}, false, 4, true, "Junk", "Spam message moved."},
      {{"ann", "bob"}, true, 1, true, "INBOX", "Spam message marked."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.users.front());
    // Each user's Maildir and its Junk folder as Dovecot makes them.
    for (const std::string& user : c.users) {
      ASSERT_EQ(dovecot.doveadm({"mailbox", "create", "-u", user, "Junk"}).status, 0);
      ASSERT_EQ(dovecot.doveadm({"mailbox", "status", "-u", user, "messages", "INBOX"}).status, 0);
    }
    const std::string maildir = dovecot.maildir(c.users.front());

    const test::TempHome home;
    home.write("norvane.ini", "[settings]\nDirToMonitor=" + (c.tree ? dovecot.mailRoot() : maildir) +
                                  "\nStoreLayout=maildir\nMonitorSubDirs=" + std::to_string(c.subdirs) +
                                  "\nSpamAction=" + std::to_string(c.action) + "\nMoveDir=" + maildir +
                                  "/.Junk\nMaxMessageSize=1024\nLogFile=" + home.file("norvane.log") +
                                  "\n[spamassassin]\nUserPrefs=" + test::SourcePath("packaging/user_prefs.txt") + "\n");
    test::ConsoleProgram norvane(home.path());
    ASSERT_TRUE(norvane.start()) << norvane.err;

    for (const std::string& user : c.users) {
      ASSERT_EQ(dovecot.deliver(user, test::GtubeMessage()).status, 0);
      ASSERT_EQ(dovecot.deliver(user, test::HamMessage()).status, 0);
    }
    const size_t deliveries = 2 * c.users.size();
    ASSERT_TRUE(test::WaitFor([&] { return norvane.handledPaths().size() >= deliveries; }, std::chrono::seconds(180)))
        << norvane.out << norvane.err;
    EXPECT_EQ(test::Occurrences(norvane.out, c.result), c.users.size()) << norvane.out;
    norvane.process().terminate();
    ASSERT_TRUE(norvane.process().waitForFinished(30000));
    EXPECT_EQ(norvane.handledPaths().size(), deliveries) << "each delivery once, Norvane's own never: " << norvane.out;

    for (const std::string& user : c.users) {
      SCOPED_TRACE(user);
      const Fetched inbox = Fetch(dovecot, user, "INBOX");
      const Fetched junk = Fetch(dovecot, user, "Junk");
      ExpectReadWithoutComplaint(inbox, "INBOX");
      ExpectReadWithoutComplaint(junk, "Junk");
      const bool spamInInbox = std::string(c.spamMailbox) == "INBOX";
      EXPECT_EQ(inbox.messages, spamInInbox ? 2u : 1u) << inbox.run.out;
      EXPECT_TRUE(inbox.ham) << inbox.run.out;
      EXPECT_EQ(inbox.flaggedSpam, spamInInbox) << inbox.run.out;
      EXPECT_EQ(junk.messages, spamInInbox ? 0u : 1u) << junk.run.out;
      EXPECT_EQ(junk.flaggedSpam, !spamInInbox) << junk.run.out;
    }
  }
  const std::string log = dovecot.log();
  for (const char* complaint : {"mismatch", "orrupt", "rror", "Broken"})
    EXPECT_EQ(log.find(complaint), std::string::npos) << log;
}

// Dovecot's LMTP delivers one message to several users as one file linked into each Maildir:
// every user's link is that user's message, marked, deleted or moved on its own.
TEST_F(DovecotMaildir, OneLmtpDeliveryToThreeUsersIsHandledInEveryUsersMaildir) {
  const test::DovecotServer& dovecot = *dovecot_;
  const struct {
    int action;
    const char* result;
    const char* suffix;  // of the users' names, one set per action
  } cases[] = {
      {1, "Spam message marked.", "m"},
      {2, "Spam message deleted.", "d"},
      {4, "Spam message moved.", "v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    std::vector<std::string> users;
    for (const char* name : {"ann", "bob", "cid"}) users.push_back(name + std::string(c.suffix));
    for (const std::string& user : users) ASSERT_EQ(dovecot.doveadm({"mailbox", "create", "-u", user, "Junk"}).status, 0);
    const std::string junk = dovecot.maildir(users.front()) + "/.Junk";

    const test::TempHome home;
    home.write("norvane.ini", "[settings]\nDirToMonitor=" + dovecot.mailRoot() +
                                  "\nStoreLayout=maildir\nMonitorSubDirs=1\nSpamAction=" + std::to_string(c.action) +
                                  "\nMoveDir=" + junk + "\nMaxMessageSize=1024\nLogFile=" + home.file("norvane.log") +
                                  "\n[spamassassin]\nUserPrefs=" + test::SourcePath("packaging/user_prefs.txt") + "\n");
    test::ConsoleProgram norvane(home.path());
    ASSERT_TRUE(norvane.start()) << norvane.err;

    const ToolRun delivery = dovecot.deliverByLmtp(users, test::GtubeMessage());
    ASSERT_EQ(delivery.status, 0) << delivery.err << dovecot.log();
    ASSERT_TRUE(test::WaitFor([&] { return norvane.handledPaths().size() >= users.size(); }, std::chrono::seconds(180)))
        << norvane.out << norvane.err;
    norvane.process().terminate();
    ASSERT_TRUE(norvane.process().waitForFinished(30000));
    EXPECT_EQ(test::Occurrences(norvane.out, c.result), users.size()) << norvane.out;

    for (const std::string& user : users) {
      SCOPED_TRACE(user);
      const Fetched inbox = Fetch(dovecot, user, "INBOX");
      ExpectReadWithoutComplaint(inbox, "INBOX");
      EXPECT_EQ(inbox.messages, c.action == 1 ? 1u : 0u) << inbox.run.out;
      EXPECT_EQ(inbox.flaggedSpam, c.action == 1) << inbox.run.out;
    }
    const Fetched moved = Fetch(dovecot, users.front(), "Junk");
    ExpectReadWithoutComplaint(moved, "Junk");
    EXPECT_EQ(moved.messages, c.action == 4 ? users.size() : 0u) << moved.run.out;
  }
  const std::string log = dovecot.log();
  EXPECT_NE(log.find("lmtp"), std::string::npos) << "the delivery went through LMTP: " << log;
  for (const char* complaint : {"mismatch", "orrupt", "rror", "Broken"})
    EXPECT_EQ(log.find(complaint), std::string::npos) << log;
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

// A moved GTUBE given back with --restore while Norvane runs: Dovecot reads it whole in INBOX, as it
// was delivered, Junk is empty again, and Norvane does not scan it again.
TEST(DovecotRestore, ARestoredMovedSpamIsBackInTheInboxAsDelivered) {
  if (::geteuid() != 0) GTEST_SKIP() << "Dovecot's mail users need root";
  if (!test::DovecotServer::Installed()) GTEST_SKIP() << "Dovecot is not installed here";
  if (!test::HaveSpamAssassin()) GTEST_SKIP() << "SpamAssassin is not installed here";
  const test::DovecotServer dovecot;
  ASSERT_EQ(dovecot.error(), "");
  const std::string user = "carol";
  ASSERT_EQ(dovecot.doveadm({"mailbox", "create", "-u", user, "Junk"}).status, 0);
  const std::string maildir = dovecot.maildir(user);
  const test::TempHome home;
  home.write("norvane.ini", "[settings]\nDirToMonitor=" + maildir +
                                "\nStoreLayout=maildir\nSpamAction=4\nKeepOriginals=14\nMoveDir=" + maildir +
                                "/.Junk\nMaxMessageSize=1024\nLogFile=" + home.file("norvane.log") +
                                "\n[spamassassin]\nUserPrefs=" + test::SourcePath("packaging/user_prefs.txt") + "\n");
  test::ConsoleProgram norvane(home.path());
  ASSERT_TRUE(norvane.start()) << norvane.err;
  ASSERT_EQ(dovecot.deliver(user, test::GtubeMessage()).status, 0);
  ASSERT_TRUE(test::WaitFor([&] { return norvane.handledPaths().size() == 1; }, std::chrono::seconds(180))) << norvane.err;
  EXPECT_EQ(Fetch(dovecot, user, "Junk").messages, 1u);

  QProcess restore;
  restore.setEnvironment(norvane.process().environment());
  restore.start(QString::fromStdString(test::ProgramPath()),
                {"--restore", QString::fromStdString(norvane.handledPaths().front())});
  ASSERT_TRUE(restore.waitForFinished(30000));
  EXPECT_EQ(restore.exitCode(), 0) << restore.readAllStandardError().toStdString();
  ASSERT_EQ(dovecot.deliver(user, test::HamMessage()).status, 0);
  ASSERT_TRUE(test::WaitFor([&] { return norvane.handledPaths().size() >= 2; }, std::chrono::seconds(180)));
  norvane.process().terminate();
  ASSERT_TRUE(norvane.process().waitForFinished(30000));
  EXPECT_EQ(norvane.handledPaths().size(), 2u) << "the restored message is not scanned again: " << norvane.out;

  const Fetched inbox = Fetch(dovecot, user, "INBOX");
  const Fetched junk = Fetch(dovecot, user, "Junk");
  ExpectReadWithoutComplaint(inbox, "INBOX");
  EXPECT_EQ(inbox.messages, 2u) << inbox.run.out;
  EXPECT_NE(inbox.run.out.find("GTUBE"), std::string::npos) << inbox.run.out;
  EXPECT_FALSE(inbox.flaggedSpam) << inbox.run.out;
  EXPECT_EQ(junk.messages, 0u) << junk.run.out;
  const std::string log = dovecot.log();
  for (const char* complaint : {"mismatch", "orrupt", "rror", "Broken"})
    EXPECT_EQ(log.find(complaint), std::string::npos) << log;
}

}  // namespace
}  // namespace norvane
