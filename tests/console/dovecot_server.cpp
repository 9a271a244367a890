/*
 * Runs a private Dovecot in a temporary directory and gives tests ways to deliver mail to it and
 * read it back. The constructor writes the configuration, starts the daemon and waits until it can
 * serve; a failure leaves its text in error_ instead of throwing, so a test checks error() before
 * anything else. Deliveries and queries are separate tools, tied to this server by its
 * configuration file or socket. The destructor stops the daemon before the directory goes.
 */
#include "dovecot_server.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <csignal>

#include "testsupport/spamd_support.h"
#include "testsupport/wait_for.h"

namespace norvane::test {

namespace {
constexpr const char* kDovecot = "/usr/sbin/dovecot";
constexpr const char* kDoveadm = "/usr/bin/doveadm";
constexpr const char* kDeliveryAgent = "/usr/lib/dovecot/dovecot-lda";

// Runs a tool to its end with input on its standard input. Status and output are filled in only
// after a normal exit: a tool that does not start, crashes or takes over 60 s gives back the
// ToolRun as it was first made.
ToolRun Run(const char* program, const std::vector<std::string>& arguments, const std::string& input = {}) {
  QProcess process;
  QStringList list;
  for (const std::string& argument : arguments) list << QString::fromStdString(argument);
  process.start(program, list);
  ToolRun run;
  if (!process.waitForStarted()) return run;
  process.write(input.data(), static_cast<qint64>(input.size()));
  // The delivery tools read the message up to the end of input and would wait for more without
  // this.
  process.closeWriteChannel();
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return run;
  run.status = process.exitCode();
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  return run;
}

// An empty text gives 0, which the destructor takes as no process to wait for.
pid_t MasterPid(const std::string& pidFile) {
  const std::string text = ReadFile(pidFile);
  return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
}
}  // namespace

bool DovecotServer::Installed() { return FileExists(kDovecot) && FileExists(kDoveadm) && FileExists(kDeliveryAgent); }

DovecotServer::DovecotServer(Imap imap) : config_(dir_.file("dovecot.conf")) {
  // The mail user must reach its Maildirs through the temporary directory.
  ::chmod(dir_.path().c_str(), 0755);
  const std::string mail = dir_.file("mail");
  ::mkdir(mail.c_str(), 0755);
  const passwd* nobody = ::getpwnam("nobody");
  const group* nogroup = ::getgrnam("nogroup");
  // The userdb below runs all mail users as nobody, who must be able to create each user's home in
  // here. Giving a directory away needs root.
  if (!nobody || !nogroup || ::chown(mail.c_str(), nobody->pw_uid, nogroup->gr_gid) != 0) {
    error_ = "cannot give the mail directory to nobody";
    return;
  }
  // Without IMAP the users are plain names that LMTP is given with a domain: %n drops it.
  std::string protocols = "protocols = lmtp\nauth_username_format = %n\n";
  std::string passdb = "nopassword=y";
  if (imap == Imap::OnLoopback) {
    imapPort_ = FreeLocalPort();
    // With ssl off, logins come in plain text and must be allowed; listening stays on loopback,
    // and port 0 turns the imaps listener off.
    protocols =
        "protocols = imap lmtp\nlisten = 127.0.0.1\ndisable_plaintext_auth = no\n"
        "service imap-login {\n  inet_listener imap {\n    port = " +
        std::to_string(imapPort_) + "\n  }\n  inet_listener imaps {\n    port = 0\n  }\n}\n";
    passdb = std::string("password=") + kPassword;
  }
  // Home and mail_location together make the path that maildir() returns: for ann,
  // mail/ann/Maildir.
  dir_.write("dovecot.conf", "base_dir = " + dir_.file("run") + "\nlog_path = " + dir_.file("dovecot.log") + "\n" +
                                 protocols + "ssl = no\nmail_location = maildir:~/Maildir\n" +
                                 "service lmtp {\n  unix_listener lmtp {\n    mode = 0600\n  }\n}\n"
                                 "passdb {\n  driver = static\n  args = " + passdb +
                                 "\n}\n"
                                 "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" +
                                 mail + "/%u\n}\n");
  // Dovecot puts itself in the background, so this returns while the server runs on.
  const ToolRun start = Run(kDovecot, {"-c", config_});
  if (start.status != 0) {
    error_ = "dovecot did not start: " + start.err;
    return;
  }
  // Set before the waits, so the destructor stops the daemon even when one of them fails.
  started_ = true;
  // The delivery agent and doveadm look users up through this socket and would fail before it
  // exists.
  if (!WaitFor([&] { return FileExists(dir_.file("run/auth-userdb")); })) error_ = "dovecot's user lookups never came up";
  // An open port is not enough: the greeting shows that a login process really answers.
  const auto imapAnswers = [&] {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, imapPort_);
    return socket.waitForConnected(1000) && socket.waitForReadyRead(5000) && socket.readAll().startsWith("* OK");
  };
  if (error_.empty() && imapPort_ != 0 && !WaitFor(imapAnswers)) error_ = "dovecot's IMAP never answered: " + log();
}

DovecotServer::~DovecotServer() {
  if (!started_) return;
  // Read before the stop, since Dovecot removes this file when it ends.
  const pid_t master = MasterPid(dir_.file("run/master.pid"));
  Run(kDoveadm, {"-c", config_, "stop"});
  // The master ends its children before itself; the directory goes only after.
  if (master > 0 && !WaitFor([&] { return ::kill(master, 0) != 0; })) ::kill(master, SIGKILL);
}

std::string DovecotServer::mailRoot() const { return dir_.file("mail"); }

std::string DovecotServer::maildir(const std::string& user) const { return mailRoot() + "/" + user + "/Maildir"; }

std::string DovecotServer::log() const { return ReadFile(dir_.file("dovecot.log")); }

ToolRun DovecotServer::deliver(const std::string& user, const std::string& message) const {
  return Run(kDeliveryAgent, {"-c", config_, "-d", user, "-f", "sender@example.org"}, message);
}

ToolRun DovecotServer::deliverByLmtp(const std::vector<std::string>& users, const std::string& message) const {
  // One LMTP transaction with every recipient, as a mail server hands Dovecot a message for several users.
  const std::string script =
      "import smtplib, sys\n"
      "lmtp = smtplib.LMTP(sys.argv[1])\n"
      "refused = lmtp.sendmail('sender@example.org', sys.argv[2:], sys.stdin.buffer.read())\n"
      "lmtp.quit()\n"
      "sys.exit(1 if refused else 0)\n";
  // After -c, sys.argv[1] is the socket, which smtplib takes as a Unix socket for its leading
  // slash, and the recipients follow. One refused recipient is enough for status 1.
  std::vector<std::string> arguments = {"-c", script, dir_.file("run/lmtp")};
  for (const std::string& user : users) arguments.push_back(user + "@example.org");
  return Run("/usr/bin/python3", arguments, message);
}

ToolRun DovecotServer::doveadm(const std::vector<std::string>& arguments) const {
  std::vector<std::string> all = {"-c", config_};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return Run(kDoveadm, all);
}

// One command line whose process speaks IMAP on its standard input and output, so a client needs
// neither port nor password. The user is put in unquoted and must be a plain name.
std::string DovecotServer::imapCommand(const std::string& user) const {
  return std::string(kDoveadm) + " -c " + config_ + " exec imap -u " + user;
}

}  // namespace norvane::test
