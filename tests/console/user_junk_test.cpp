// A mail server's users on a real Dovecot, judged by a real spamd with virtual-user preferences:
// each user's spam lands in that user's own subscribed Junk, a borderline message is spam for the
// user whose required score is lower and ham for the other, and each user, logged in over IMAP,
// sees only their own mail. The log and --stats --users name the users.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <sstream>

#include "dovecot_server.h"
#include "program_run.h"
#include "testsupport/spamd_support.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

constexpr const char* kAnn = "ann@example.org";
constexpr const char* kBob = "bob@example.org";

// Scores about 3 without network tests (no Date, no Message-ID): under the default 5, above ann's 2.
std::string Borderline(const std::string& user) {
  return "From: someone@example.com\nTo: " + user + "\nSubject: lunch\n\nSee you at noon.\n";
}

// Logs in as each user and prints, per user, the folders listed and subscribed, then for INBOX
// and Junk one label per message: its kind, the owner it was delivered to, "/spam" when flagged.
constexpr const char* kImapClient = R"(import imaplib, re, sys
port, password = int(sys.argv[1]), sys.argv[2]
for user in sys.argv[3:]:
    imap = imaplib.IMAP4('127.0.0.1', port)
    imap.login(user, password)
    for command in ('list', 'lsub'):
        names = [line.decode().rsplit(' ', 1)[-1].strip('"') for line in getattr(imap, command)()[1] if line]
        print(user, command.upper(), *sorted(names))
    for box in ('INBOX', 'Junk'):
        if imap.select(box, readonly=True)[0] != 'OK':
            print(user, box, '(missing)')
            continue
        labels = []
        for number in imap.search(None, 'ALL')[1][0].split():
            text = imap.fetch(number, '(BODY.PEEK[])')[1][0][1].decode('utf-8', 'replace')
            owner = re.search(r'^X-Owner: (\S+)', text, re.M)
            kind = 'gtube' if 'GTUBE' in text else 'lunch' if 'Subject: lunch' in text else 'ham'
            spam = '/spam' if re.search(r'^X-Spam-Flag: YES', text, re.M) else ''
            labels.append(kind + '/' + (owner.group(1) if owner else '?') + spam)
        print(user, box, *sorted(labels))
    imap.logout()
)";

test::ToolRun RunProgram(const QString& program, const QStringList& arguments, const std::string& home = {}) {
  QProcess process;
  if (!home.empty()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NORVANE_HOME", QString::fromStdString(home));
    process.setProcessEnvironment(environment);
  }
  process.start(program, arguments);
  test::ToolRun run;
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return run;
  run.status = process.exitCode();
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  return run;
}

// The fields of the --stats --users line of user, blanks taken as one.
std::vector<std::string> StatsRowOf(const std::string& stats, const std::string& user) {
  std::istringstream lines(stats);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string field; fields >> field;) row.push_back(field);
    if (!row.empty() && row.front() == user) return row;
  }
  return {};
}

TEST(UserJunk, EachUserFindsTheirOwnSpamInTheirOwnJunkJudgedByTheirOwnPreferences) {
  if (::geteuid() != 0) GTEST_SKIP() << "Dovecot's mail users need root";
  if (!test::DovecotServer::Installed()) GTEST_SKIP() << "Dovecot is not installed here";
  if (!test::HaveSpamd()) GTEST_SKIP() << "spamd is not installed here";
  const test::DovecotServer dovecot(test::DovecotServer::Imap::OnLoopback);
  ASSERT_EQ(dovecot.error(), "");
  const test::TempHome preferences;
  ::chmod(preferences.path().c_str(), 0755);
  preferences.write(std::string(kAnn) + "/user_prefs", "required_score 2.0\n");
  ::chmod(preferences.file(kAnn).c_str(), 0755);
  ::chmod(preferences.file(std::string(kAnn) + "/user_prefs").c_str(), 0644);
  const test::SpamdServer spamd(nullptr, preferences.path());
  ASSERT_EQ(spamd.error(), "");
  for (const char* user : {kAnn, kBob})
    ASSERT_EQ(dovecot.doveadm({"mailbox", "status", "-u", user, "messages", "INBOX"}).status, 0);

  const test::TempHome home;
  home.write("norvane.ini", "[settings]\nDirToMonitor=" + dovecot.mailRoot() +
                                "\nStoreLayout=maildir\nMonitorSubDirs=1\nSpamAction=4\nMoveDir=.Junk\n"
                                "UserFromPath=" +
                                dovecot.mailRoot() +
                                "/%u@%d/Maildir\n"
                                "MaxMessageSize=1024\nLogFile=" +
                                home.file("norvane.log") + "\n[spamassassin]\nSpamdHosts=" + spamd.tcpHost() +
                                "\nUserPrefs=" + test::SourcePath("packaging/user_prefs.txt") + "\n");
  test::ConsoleProgram norvane(home.path());
  ASSERT_TRUE(norvane.start()) << norvane.err;
  for (const std::string user : {kAnn, kBob}) {
    const std::string owner = "X-Owner: " + user + "\n";
    for (const std::string& message : {test::GtubeMessage(), test::HamMessage(), Borderline(user)})
      ASSERT_EQ(dovecot.deliver(user, owner + message).status, 0);
  }
  ASSERT_TRUE(test::WaitFor([&] { return norvane.handledPaths().size() >= 6; }, std::chrono::seconds(120)))
      << norvane.out << norvane.err;
  norvane.process().terminate();
  ASSERT_TRUE(norvane.process().waitForFinished(30000));
  EXPECT_EQ(norvane.handledPaths().size(), 6u) << "each delivery once, the moved spam never: " << norvane.out;

  const std::string client = home.write("imap_client.py", kImapClient);
  const test::ToolRun imap =
      RunProgram("/usr/bin/python3", {QString::fromStdString(client), QString::number(dovecot.imapPort()),
                                      test::DovecotServer::kPassword, kAnn, kBob});
  ASSERT_EQ(imap.status, 0) << imap.err;
  EXPECT_EQ(imap.out,
            "ann@example.org LIST INBOX Junk\n"
            "ann@example.org LSUB Junk\n"
            "ann@example.org INBOX ham/ann@example.org\n"
            "ann@example.org Junk gtube/ann@example.org/spam lunch/ann@example.org/spam\n"
            "bob@example.org LIST INBOX Junk\n"
            "bob@example.org LSUB Junk\n"
            "bob@example.org INBOX ham/bob@example.org lunch/bob@example.org\n"
            "bob@example.org Junk gtube/bob@example.org/spam\n");
  const std::string log = dovecot.log();
  for (const char* complaint : {"mismatch", "orrupt", "rror", "Broken"})
    EXPECT_EQ(log.find(complaint), std::string::npos) << log;

  // Every log line ends in the user whose mail it was.
  for (const std::string& line : test::Lines(test::ReadFile(home.file("norvane.log")), "\r\n")) {
    const std::vector<std::string> fields = test::Fields(line);
    ASSERT_EQ(fields.size(), 8u) << line;
    EXPECT_NE(fields[1].find("/" + fields[7] + "/Maildir/"), std::string::npos) << line;
  }
  const test::ToolRun stats =
      RunProgram(QString::fromStdString(test::ProgramPath()), {"--stats", "--users"}, home.path());
  ASSERT_EQ(stats.status, 0) << stats.err;
  EXPECT_EQ(StatsRowOf(stats.out, kAnn), (std::vector<std::string>{kAnn, "2", "1", "0", "0", "3"})) << stats.out;
  EXPECT_EQ(StatsRowOf(stats.out, kBob), (std::vector<std::string>{kBob, "1", "2", "0", "0", "3"})) << stats.out;
}

}  // namespace
}  // namespace norvane
