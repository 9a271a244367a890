#include "processing/learning/lesson_book.h"

#include <array>

namespace norvane {

namespace {
constexpr std::array<LedgerVerdict, 4> kVerdicts = {LedgerVerdict::Spam, LedgerVerdict::Ham, LedgerVerdict::Skipped,
                                                    LedgerVerdict::Failed};
constexpr std::array<const char*, 4> kVerdictNames = {"spam", "ham", "skipped", "failed"};

LedgerVerdict VerdictNamed(const std::string& name) {
  for (size_t i = 0; i < kVerdictNames.size(); ++i)
    if (name == kVerdictNames[i]) return kVerdicts[i];
  return LedgerVerdict::Skipped;
}

constexpr const char* kKnown =
    "SELECT id, verdict, path, left_path, learned, learned_folder, learned_at IS NULL, learn_seq,"
    " sender, recipient, subject FROM messages"
    " WHERE (inode = ?2 AND device = ?1 AND size = ?3 AND mtime = ?4)"
    " OR (left_inode = ?2 AND left_device = ?1 AND left_size = ?3 AND left_mtime = ?4)"
    " ORDER BY id DESC LIMIT 1";
constexpr const char* kTotals = "SELECT learned_spam, learned_ham FROM state";
// A lesson is the message's row and the lesson's number.
constexpr const char* kThisLesson = " WHERE id = ?1 AND learn_seq = ?2 AND learned_at IS NULL";
}  // namespace

LessonBook::LessonBook(Ledger& ledger)
    : db_(ledger.db()),
      known_(db_, kKnown),
      teach_(db_,
             "UPDATE messages SET learned = ?2, learned_folder = ?3, learned_path = ?4, learned_at = NULL,"
             " learn_failures = 0, learn_seq = learn_seq + 1 WHERE id = ?1 RETURNING learn_seq"),
      renamed_(db_, "UPDATE messages SET learned_path = ?2 WHERE id = ?1 AND learned_at IS NULL"),
      learned_(db_, (std::string("UPDATE messages SET learned_at = ?3") + kThisLesson).c_str()),
      count_(db_, "UPDATE state SET learned_spam = learned_spam + ?1, learned_ham = learned_ham + ?2"),
      failed_(db_, (std::string("UPDATE messages SET learn_failures = learn_failures + 1") + kThisLesson +
                    " RETURNING learn_failures")
                       .c_str()),
      giveUp_(db_, (std::string("UPDATE messages SET learned_at = -1") + kThisLesson).c_str()),
      pending_(db_,
               "SELECT id, learn_seq, learned, learned_path, learn_failures, sender, recipient, subject FROM messages"
               " WHERE learned IS NOT NULL AND learned_at IS NULL ORDER BY id") {}

std::optional<KnownMessage> LessonBook::known(const FileIdentity& file) {
  known_.bind(1, file.device).bind(2, file.inode).bind(3, file.size).bind(4, file.modifiedNs);
  if (!known_.step()) return std::nullopt;
  KnownMessage found;
  found.row = known_.integer(0);
  found.place.verdict = VerdictNamed(known_.text(1));
  found.place.learned = LessonNamed(known_.text(4));
  // Where Norvane left it, until a lesson moved it on; compared as arrivals are, by the
  // directory that holds its new/ or cur/.
  const std::string at = known_.isNull(5) ? known_.text(known_.isNull(3) ? 2 : 3) : std::string();
  found.place.folder = known_.isNull(5) ? MaildirFolderOf(at).value_or(at) : known_.text(5);
  found.pending = found.place.learned != Lesson::None && known_.integer(6) != 0;
  found.from = known_.text(8);
  found.to = known_.text(9);
  found.subject = known_.text(10);
  known_.reset();
  return found;
}

PendingLesson LessonBook::teach(const KnownMessage& message, Lesson lesson, const std::string& folder,
                                const std::string& path) {
  teach_.bind(1, message.row).bind(2, std::string_view(LessonName(lesson))).bind(3, folder).bind(4, path);
  std::int64_t number = 0;
  if (teach_.step()) {
    number = teach_.integer(0);
    teach_.reset();
  }
  return {message.row, number, lesson, path, 0, message.from, message.to, message.subject};
}

void LessonBook::renamed(std::int64_t row, const std::string& path) { renamed_.bind(1, row).bind(2, path).run(); }

bool LessonBook::learned(const PendingLesson& lesson, std::int64_t atMs) {
  db_.exec("BEGIN IMMEDIATE");
  try {
    learned_.bind(1, lesson.row).bind(2, lesson.number).bind(3, atMs).run();
    const bool counted = db_.changes() == 1;
    if (counted)
      count_.bind(1, std::int64_t{lesson.lesson == Lesson::Spam}).bind(2, std::int64_t{lesson.lesson == Lesson::Ham}).run();
    db_.exec("COMMIT");
    return counted;
  } catch (...) {
    db_.exec("ROLLBACK");
    throw;
  }
}

int LessonBook::failed(const PendingLesson& lesson) {
  failed_.bind(1, lesson.row).bind(2, lesson.number);
  if (!failed_.step()) return lesson.failures + 1;
  const int failures = static_cast<int>(failed_.integer(0));
  failed_.reset();
  return failures;
}

void LessonBook::giveUp(const PendingLesson& lesson) { giveUp_.bind(1, lesson.row).bind(2, lesson.number).run(); }

std::vector<PendingLesson> LessonBook::pending() {
  std::vector<PendingLesson> lessons;
  while (pending_.step())
    lessons.push_back({pending_.integer(0), pending_.integer(1), LessonNamed(pending_.text(2)), pending_.text(3),
                       static_cast<int>(pending_.integer(4)), pending_.text(5), pending_.text(6), pending_.text(7)});
  return lessons;
}

LearnedTotals ReadLearnedTotals(Ledger& ledger) {
  SqliteStatement totals(ledger.db(), kTotals);
  LearnedTotals found;
  if (totals.step()) {
    found = {totals.integer(0), totals.integer(1)};
    totals.reset();
  }
  return found;
}

}  // namespace norvane
