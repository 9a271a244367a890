#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "processing/learning/move_rule.h"
#include "processing/ledger/ledger.h"

namespace norvane {

// A handled message as the rule needs it, found by its file.
struct KnownMessage {
  std::int64_t row = 0;
  KnownPlace place;
  bool pending = false;  // its last lesson is not learned yet
  std::string from, to, subject;
  std::string user;  // whose mail it is; empty: nobody's
};

// A lesson written down and not yet learned.
struct PendingLesson {
  std::int64_t row = 0;
  std::int64_t number = 0;  // of the message's lessons: a later move makes a new one
  Lesson lesson = Lesson::None;
  std::string path;         // the message's name now
  int failures = 0;
  std::string from, to, subject;  // as the scan read them, for the records
  std::string user;               // whose mail it is; empty: nobody's
  bool restored = false;          // the message came back by a restore
};

struct LearnedTotals {
  std::int64_t spam = 0;
  std::int64_t ham = 0;
};

struct UserLearned {
  std::string user;
  LearnedTotals learned;
};

// The lessons in the ledger: a lesson is written when the move is seen, so that a restart resumes
// it and a second report of the same move finds it taught; it counts once learned. Every call
// raises NorvaneError when SQLite fails. The ledger's thread.
class LessonBook {
 public:
  // ledger: the one in use at each call (the message book may replace it).
  explicit LessonBook(std::function<Ledger&()> ledger);
  ~LessonBook();

  // The newest row whose scanned file, or the file Norvane left, is this one.
  std::optional<KnownMessage> known(const FileIdentity& file);
  // The lesson is now the one to teach, at path in folder: pending, with no failure yet.
  PendingLesson teach(const KnownMessage& message, Lesson lesson, const std::string& folder, const std::string& path);
  // The message of a pending lesson has a new name in the same folder (read, flagged).
  void renamed(std::int64_t row, const std::string& path);
  // Learned at atMs; false (nothing counted) when the message has a newer lesson meanwhile.
  bool learned(const PendingLesson& lesson, std::int64_t atMs);
  // Returns the failures in a row now.
  int failed(const PendingLesson& lesson);
  // Gives up on it: it stays unlearned, and is not resumed at the next start.
  void giveUp(const PendingLesson& lesson);
  std::vector<PendingLesson> pending();

 private:
  struct Statements;
  // The statements on the ledger the book holds now: it opens its file again after trouble.
  Statements& at();

  std::function<Ledger&()> ledger_;
  const Ledger* preparedFor_ = nullptr;
  std::unique_ptr<Statements> statements_;
};

// The totals learned, also from a ledger opened read-only. Raises NorvaneError (a ledger older
// than lessons has no such totals).
LearnedTotals ReadLearnedTotals(Ledger& ledger);
// The messages whose last lesson was learned from sinceMs until before untilMs, per user by name
// (nobody's left out). Raises NorvaneError like ReadLearnedTotals.
std::vector<UserLearned> ReadLearnedByUser(Ledger& ledger, std::int64_t sinceMs, std::int64_t untilMs);

}  // namespace norvane
