#pragma once

// Shared test fixtures: temporary homes, fake classifier scripts, sample messages,
// a settable clock and a recording message-box seam.

#include <QDateTime>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "settings/user_messages.h"
#include "tools/clock.h"

namespace norvane::test {

// A fresh temporary directory, removed with the object. Paths end without '/'.
class TempHome {
 public:
  TempHome();
  std::string path() const;                       // the directory itself
  std::string file(const std::string& name) const;  // path() + "/" + name
  // Writes bytes to name (relative), creating parent directories; returns its path.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  QTemporaryDir dir_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);  // lstat: a dangling link exists too
// How often text occurs in within.
size_t Occurrences(const std::string& within, const std::string& text);

// The shipped sample messages and the shipped user_prefs.txt.
std::string SourcePath(const std::string& relative);  // inside the source tree
std::string GtubeMessage();
std::string HamMessage();

// Writes an executable /bin/sh script with the given body into dir; returns its path.
// The script gets the classifier's arguments; stdin is the message, stdout the output.
std::string WriteScript(const std::string& dir, const std::string& name, const std::string& body);

// The body of a stand-in for SpamAssassin: after `before` (a sleep, a gate) it writes an
// "X-Spam-Status:" line, plus "X-Spam-Flag: YES" and hits=spamPoints when the message holds the
// word SPAM, then the message, with an empty line first when the message has no header block.
std::string StandInClassifier(const std::string& spamPoints = "9.0", const std::string& before = "");

// True where the real SpamAssassin is installed (tests that need it skip otherwise).
bool HaveSpamAssassin();

// The process pid is alive and not a zombie left for a parent that never reaps.
bool ProcessAlive(const std::string& pid);

class FixedClock final : public Clock {
 public:
  explicit FixedClock(QDateTime at) : at_(std::move(at)) {}
  QDateTime now() const override { return at_; }
  void set(QDateTime at) { at_ = std::move(at); }

 private:
  QDateTime at_;
};

class RecordingMessages final : public UserMessages {
 public:
  void showMessage(const std::string& text) override { messages.push_back(text); }
  void showError(const std::string& text) override { errors.push_back(text); }
  std::vector<std::string> messages;
  std::vector<std::string> errors;
};

}  // namespace norvane::test
