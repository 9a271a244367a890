#pragma once

// A real Dovecot for a test: its own configuration in a temporary directory, nothing listening
// but its LMTP socket there (or, asked for, IMAP on a free loopback port too, with one password
// for every user), every user a static one with the unprivileged uid of nobody and a Maildir at
// <mailRoot>/<user>/Maildir. Dovecot's tools look users up through its running daemon, so the
// daemon runs for the life of the object. Needs root.

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace norvane::test {

struct ToolRun {
  int status = -1;  // the exit status; -1 when it did not run or end
  std::string out;
  std::string err;
};

class DovecotServer {
 public:
  enum class Imap { Off, OnLoopback };
  static constexpr const char* kPassword = "norvane-test";

  explicit DovecotServer(Imap imap = Imap::Off);
  ~DovecotServer();
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;

  static bool Installed();
  const std::string& error() const { return error_; }  // empty once the daemon serves
  std::string mailRoot() const;  // holds one directory per user
  std::string maildir(const std::string& user) const;
  std::string log() const;  // what the daemon and its delivery agent logged
  uint16_t imapPort() const { return imapPort_; }  // 0 without IMAP

  // Delivers message to user's INBOX as the mail server's delivery agent does.
  ToolRun deliver(const std::string& user, const std::string& message) const;
  // Delivers message to every user's INBOX in one LMTP transaction (Dovecot links one file into each Maildir).
  ToolRun deliverByLmtp(const std::vector<std::string>& users, const std::string& message) const;
  // doveadm with the test's configuration: doveadm(-u user ...).
  ToolRun doveadm(const std::vector<std::string>& arguments) const;
  // The command that speaks IMAP as user on its standard input and output, logged in (for
  // Python's imaplib.IMAP4_stream).
  std::string imapCommand(const std::string& user) const;

 private:
  TempHome dir_;
  std::string config_;
  std::string error_;
  bool started_ = false;
  uint16_t imapPort_ = 0;
};

}  // namespace norvane::test
