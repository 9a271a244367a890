/*
 * Carries each message's lesson through its states in the messages table with prepared SQL:
 * teach() leaves learned_at NULL, learned() sets it to a time and giveUp() to -1. teach() also
 * raises learn_seq and hands out that number; learned(), failed() and giveUp() match both row and
 * number, so a report on a superseded lesson changes nothing. The LessonBook methods get their
 * statements from at(), which prepares them anew when the ledger object changes. The two Read
 * functions at the end prepare their own and need no LessonBook.
 */
#include "processing/learning/lesson_book.h"

#include <utility>

namespace norvane {

namespace {
// ?1 is the device and ?2 the inode, the order in which known() binds them. Numbered parameters
// let this text stand twice in one query with a single set of binds.
constexpr const char* kRestoredFile =
    "(restored_inode = ?2 AND restored_device = ?1 AND restored_size = ?3 AND restored_mtime = ?4)";
// The file as scanned, as Norvane left it, or as a restore gave it back.
std::string KnownQuery() {
  // known() reads these columns by position, so a new one belongs at the end. "IS 1" turns the
  // NULL that comes from unset restored_ columns into 0.
  return std::string(
             "SELECT id, verdict, path, left_path, learned, learned_folder, learned_at IS NULL, learn_seq,"
             " sender, recipient, subject, user, ") +
         kRestoredFile +
         " IS 1 FROM messages"
         " WHERE (inode = ?2 AND device = ?1 AND size = ?3 AND mtime = ?4)"
         " OR (left_inode = ?2 AND left_device = ?1 AND left_size = ?3 AND left_mtime = ?4) OR " +
         kRestoredFile + " ORDER BY id DESC LIMIT 1";
}
constexpr const char* kTotals = "SELECT learned_spam, learned_ham FROM state";
// The range is half-open, so adjoining periods count no lesson twice. A lesson given up has
// learned_at -1 and falls outside a range that starts at 0 or later.
constexpr const char* kByUser =
    "SELECT user, SUM(learned = 'spam'), SUM(learned = 'ham') FROM messages"
    " WHERE user IS NOT NULL AND user <> '' AND learned_at >= ?1 AND learned_at < ?2 GROUP BY user ORDER BY user";
// A lesson is the message's row and the lesson's number.
constexpr const char* kThisLesson = " WHERE id = ?1 AND learn_seq = ?2 AND learned_at IS NULL";
}  // namespace

struct LessonBook::Statements {
  explicit Statements(Ledger& ledger)
      : db(ledger.db()),
      known(db, KnownQuery().c_str()),
      teach(db,
             "UPDATE messages SET learned = ?2, learned_folder = ?3, learned_path = ?4, learned_at = NULL,"
             " learn_failures = 0, learn_seq = learn_seq + 1 WHERE id = ?1 RETURNING learn_seq"),
      renamed(db, "UPDATE messages SET learned_path = ?2 WHERE id = ?1 AND learned_at IS NULL"),
      learned(db, (std::string("UPDATE messages SET learned_at = ?3") + kThisLesson).c_str()),
      count(db, "UPDATE state SET learned_spam = learned_spam + ?1, learned_ham = learned_ham + ?2"),
      failed(db, (std::string("UPDATE messages SET learn_failures = learn_failures + 1") + kThisLesson +
                    " RETURNING learn_failures")
                       .c_str()),
      giveUp(db, (std::string("UPDATE messages SET learned_at = -1") + kThisLesson).c_str()),
      pending(db,
               "SELECT id, learn_seq, learned, learned_path, learn_failures, sender, recipient, subject, user,"
               " restored_inode IS NOT NULL FROM messages"
               " WHERE learned IS NOT NULL AND learned_at IS NULL ORDER BY id") {}

  // Stays the first member: members are initialised in declaration order, and each statement below
  // is prepared on db.
  SqliteDb& db;
  SqliteStatement known;
  SqliteStatement teach;
  SqliteStatement renamed;
  SqliteStatement learned;
  SqliteStatement count;
  SqliteStatement failed;
  SqliteStatement giveUp;
  SqliteStatement pending;
};

LessonBook::LessonBook(std::function<Ledger&()> ledger) : ledger_(std::move(ledger)) {}

LessonBook::~LessonBook() = default;

LessonBook::Statements& LessonBook::at() {
  Ledger& ledger = ledger_();
  // If preparing raises, statements_ stays empty and the next call tries again, whatever
  // preparedFor_ says.
  if (preparedFor_ != &ledger || !statements_) {
    statements_.reset();
    statements_ = std::make_unique<Statements>(ledger);
    preparedFor_ = &ledger;
  }
  return *statements_;
}

std::optional<KnownMessage> LessonBook::known(const FileIdentity& file) {
  Statements& s = at();
  s.known.bind(1, file.device).bind(2, file.inode).bind(3, file.size).bind(4, file.modifiedNs);
  if (!s.known.step()) return std::nullopt;
  KnownMessage found;
  found.row = s.known.integer(0);
  found.place.verdict = VerdictNamed(s.known.text(1));
  found.place.learned = LessonNamed(s.known.text(4));
  // Where Norvane left it, until a lesson moved it on; compared as arrivals are, by the
  // directory that holds its new/ or cur/.
  const std::string where = s.known.isNull(5) ? s.known.text(s.known.isNull(3) ? 2 : 3) : std::string();
  // A left_path of "alice/.Junk/new/17" gives "alice/.Junk"; a path outside new/ and cur/ is kept
  // whole, so it equals no Maildir folder an arrival there would have.
  found.place.folder = s.known.isNull(5) ? MaildirFolderOf(where).value_or(where) : s.known.text(5);
  // A lesson given up has learned_at -1, not NULL, and so does not count as pending.
  found.pending = found.place.learned != Lesson::None && s.known.integer(6) != 0;
  found.from = s.known.text(8);
  found.to = s.known.text(9);
  found.subject = s.known.text(10);
  found.user = s.known.text(11);
  found.place.restored = s.known.integer(12) != 0;
  // The row's texts are read before this; a SELECT left unreset would keep its read transaction
  // open.
  s.known.reset();
  return found;
}

PendingLesson LessonBook::teach(const KnownMessage& message, Lesson lesson, const std::string& folder,
                                const std::string& path) {
  Statements& s = at();
  s.teach.bind(1, message.row).bind(2, std::string_view(LessonName(lesson))).bind(3, folder).bind(4, path);
  // Stays 0 when the row is gone and the UPDATE returns nothing.
  std::int64_t number = 0;
  if (s.teach.step()) {
    number = s.teach.integer(0);
    // SQLite makes the change at the first step, but outside a transaction commits it only when
    // the statement ends, here by the reset.
    s.teach.reset();
  }
  return {message.row,  number,          lesson,          path, 0, message.from, message.to, message.subject,
          message.user, message.place.restored};
}

// Touches the path only while the lesson is open; one learned or given up keeps the path it had.
void LessonBook::renamed(std::int64_t row, const std::string& path) { at().renamed.bind(1, row).bind(2, path).run(); }

bool LessonBook::learned(const PendingLesson& lesson, std::int64_t atMs) {
  Statements& s = at();
  // One transaction for the row and the totals, so that a failure between the two cannot leave a
  // learned lesson uncounted.
  s.db.exec("BEGIN IMMEDIATE");
  try {
    s.learned.bind(1, lesson.row).bind(2, lesson.number).bind(3, atMs).run();
    // Read before the count statement runs, since that would replace the number of changes. If
    // teach() has raised learn_seq from 2 to 3 meanwhile, a report for 2 changes 0 rows and is not
    // counted.
    const bool counted = s.db.changes() == 1;
    if (counted)
      s.count.bind(1, std::int64_t{lesson.lesson == Lesson::Spam}).bind(2, std::int64_t{lesson.lesson == Lesson::Ham}).run();
    s.db.exec("COMMIT");
    return counted;
  } catch (...) {
    // Without this the transaction would stay open and the next BEGIN would fail.
    s.db.exec("ROLLBACK");
    throw;
  }
}

int LessonBook::failed(const PendingLesson& lesson) {
  Statements& s = at();
  s.failed.bind(1, lesson.row).bind(2, lesson.number);
  // No row means the lesson was superseded or closed: nothing is written, and the caller's own
  // count plus one is returned.
  if (!s.failed.step()) return lesson.failures + 1;
  const int failures = static_cast<int>(s.failed.integer(0));
  s.failed.reset();
  return failures;
}

// The learned column keeps its class, so the move rule still treats the message as taught that
// way.
void LessonBook::giveUp(const PendingLesson& lesson) { at().giveUp.bind(1, lesson.row).bind(2, lesson.number).run(); }

// Oldest row first. Here restored means only that the row has a restored file on record; known()
// compares the file's identity as well.
std::vector<PendingLesson> LessonBook::pending() {
  Statements& s = at();
  std::vector<PendingLesson> lessons;
  while (s.pending.step())
    lessons.push_back({s.pending.integer(0), s.pending.integer(1), LessonNamed(s.pending.text(2)), s.pending.text(3),
                       static_cast<int>(s.pending.integer(4)), s.pending.text(5), s.pending.text(6), s.pending.text(7),
                       s.pending.text(8), s.pending.integer(9) != 0});
  return lessons;
}

LearnedTotals ReadLearnedTotals(Ledger& ledger) {
  SqliteStatement totals(ledger.db(), kTotals);
  LearnedTotals found;
  // Without a state row the totals stay 0.
  if (totals.step()) {
    found = {totals.integer(0), totals.integer(1)};
    totals.reset();
  }
  return found;
}

std::vector<UserLearned> ReadLearnedByUser(Ledger& ledger, std::int64_t sinceMs, std::int64_t untilMs) {
  SqliteStatement byUser(ledger.db(), kByUser);
  byUser.bind(1, sinceMs).bind(2, untilMs);
  std::vector<UserLearned> users;
  while (byUser.step()) users.push_back({byUser.text(0), {byUser.integer(1), byUser.integer(2)}});
  return users;
}

}  // namespace norvane
