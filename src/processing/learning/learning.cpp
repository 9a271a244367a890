/*
 * Turns a message's move between folders into a lesson and teaches the lessons one at a time. An
 * arrival is matched to the ledger by file identity, recorded as a lesson and put in queue_;
 * next() moves the front one to teaching_ and hands its open file to the learner, whose answer
 * comes back through done(). A failed lesson waits in waiting_, keyed by its ledger row, until
 * retries_ brings it back to the queue. teaching_ is the gate: while it is set, no other lesson
 * starts, and done() clears it before calling next().
 */
#include "processing/learning/learning.h"

#include <sys/stat.h>

#include <algorithm>

#include "store/message_file.h"
#include "tools/norvane_error.h"
#include "tools/paths.h"

namespace norvane {

namespace {
const char* LearnedText(const PendingLesson& lesson) {
  if (lesson.lesson == Lesson::Spam) return "Learned as spam: moved to Junk";
  return lesson.restored ? "Learned as ham: restored" : "Learned as ham: moved out of Junk";
}
}  // namespace

Learning::Learning(const TIniRec& settings, const std::function<Ledger&()>& ledger, const Clock& clock, const DebugLog& debug,
                   std::unique_ptr<Learner> learner, QObject* parent)
    : QObject(parent),
      settings_(settings),
      clock_(clock),
      debug_(debug),
      lessons_(ledger),
      given_(std::move(learner)),
      program_(settings),
      tell_(settings) {
  try {
    totals_ = ReadLearnedTotals(ledger());
  } catch (const NorvaneError&) {
    // Counted from nothing: the warning comes with the first lesson that cannot be written.
  }
  // The schedule's key is the ledger row written as text, not a file path. The row may have no
  // entry any more, because a newer lesson replaced the failed one while its timer ran on; then
  // nothing is due. The lesson is copied out before its entry is erased.
  connect(&retries_, &RetrySchedule::due, this, [this](const std::string& row) {
    const auto found = waiting_.find(std::stoll(row));
    if (found == waiting_.end()) return;
    const PendingLesson lesson = found->second;
    waiting_.erase(found);
    take(lesson);
  });
}

Learning::~Learning() = default;

// The same SpamAssassin that scans learns.
Learner& Learning::learner() {
  if (given_) return *given_;
  if (settings_.SpamdHosts.empty()) return program_;
  return tell_;
}

bool Learning::enabled() const { return settings_.LearnFromMoves && UsesMaildir(settings_); }

void Learning::start() {
  if (!enabled()) return;
  try {
    for (const PendingLesson& lesson : lessons_.pending()) take(lesson);
  } catch (const NorvaneError& error) {
    warn(error.what());
  }
}

void Learning::arrived(const std::string& relative) {
  if (enabled()) arrivedAt(WithSlash(settings_.DirToMonitor) + relative);
}

void Learning::found(const std::vector<std::string>& paths) {
  if (!enabled()) return;
  for (const std::string& path : paths) arrivedAt(path);
}

// Looks the message up by the identity of its file, so it is recognised under a new name or in
// another folder. lstat keeps a link from standing in for the message it points to. Files outside
// a Maildir folder and messages the ledger does not know are passed over.
void Learning::arrivedAt(const std::string& path) {
  const std::optional<std::string> folder = MaildirFolderOf(path);
  if (!folder) return;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  try {
    const std::optional<KnownMessage> known = lessons_.known(IdentityFrom(st));
    if (!known) return;
    const Lesson lesson = LessonOf(known->place, *folder, FolderNames::Of(settings_).kindOf(*folder));
    if (lesson == Lesson::None) {
      // No new lesson, but one is still pending and the message is in the folder already recorded:
      // only its name has changed, so the lesson must follow it or its file would not be found.
      if (known->pending && *folder == known->place.folder) renamed(*known, path);
      return;
    }
    debug_.write(std::string(" Learn as ") + LessonName(lesson) + ": ", path);
    // The lesson before it, if still waiting, is out of date.
    std::erase_if(queue_, [&](const PendingLesson& waiting) { return waiting.row == known->row; });
    waiting_.erase(known->row);
    take(lessons_.teach(*known, lesson, *folder, path));
  } catch (const NorvaneError& error) {
    warn(error.what());
  }
}

// Read or flagged before its turn: it is learned under its new name.
void Learning::renamed(const KnownMessage& message, const std::string& path) {
  // The ledger comes first, since it can raise; the two copies in memory follow. The lesson in
  // teaching_ needs no change, as its file is already open.
  lessons_.renamed(message.row, path);
  for (PendingLesson& waiting : queue_)
    if (waiting.row == message.row) waiting.path = path;
  const auto failed = waiting_.find(message.row);
  if (failed != waiting_.end()) failed->second.path = path;
}

void Learning::take(const PendingLesson& lesson) {
  queue_.push_back(lesson);
  // While a lesson is being taught, the new one just queues; done() reaches it through next().
  if (!teaching_) next();
}

void Learning::next() {
  // Goes round again only when a lesson ended at once, because its file could not be opened or the
  // learner raised. Once learn() has accepted a message, teaching_ stays set and the loop ends.
  while (!teaching_ && !queue_.empty()) {
    teaching_ = queue_.front();
    queue_.pop_front();
    try {
      MessageFile message;
      if (OpenMessageBeneath(settings_.DirToMonitor, teaching_->path, message) != MessageOpen::Opened) {
        // Gone or moved on again: a later arrival is a lesson of its own.
        lessons_.giveUp(*teaching_);
        // Cleared only after giveUp(): if that raises, the handler below calls done(), which needs
        // teaching_ to be set.
        teaching_.reset();
        continue;
      }
      learner().learn(std::move(message.file), teaching_->lesson, teaching_->user,
                      [this](const std::string& failure) { done(failure); });
    } catch (const NorvaneError& error) {
      done(error.what());
    }
  }
}

void Learning::done(const std::string& failure) {
  // Copied and cleared before anything else, because the calls below can start the next lesson,
  // which sets teaching_ anew.
  const PendingLesson lesson = *teaching_;
  teaching_.reset();
  try {
    if (failure.empty()) {
      // When the ledger answers false, the lesson is neither counted nor announced, so the totals
      // and the signal stay in step with it.
      if (lessons_.learned(lesson, clock_.now().toMSecsSinceEpoch())) {
        ++(lesson.lesson == Lesson::Spam ? totals_.spam : totals_.ham);
        emit learned({lesson.path, {}, LearnedText(lesson), lesson.from, lesson.to, lesson.subject, lesson.user},
                     lesson.lesson);
      }
      retries_.dueNow();  // SpamAssassin learns again: the lessons waiting need not wait longer
    } else {
      // The ledger keeps the count, and the pause follows from it: the first failure waits 1
      // minute, the second 5, and from the fourth on it is 60.
      const int failures = lessons_.failed(lesson);
      if (failures < RetrySchedule::kMaxFailures) {
        debug_.write(" Learning failed: ", lesson.path + ": " + failure);
        PendingLesson again = lesson;
        again.failures = failures;
        // Stored under the same row that is passed to schedule() as text; without this entry the
        // due handler would find nothing to teach.
        waiting_[lesson.row] = again;
        retries_.schedule(std::to_string(lesson.row), failures);
      } else {
        lessons_.giveUp(lesson);
        warn("Gave up learning \"" + lesson.path + "\" as " + LessonName(lesson.lesson) + " after " +
             std::to_string(failures) + " failures: " + failure);
      }
    }
  } catch (const NorvaneError& error) {
    warn(error.what());
  }
  // Outside the try block, so a ledger error above ends in a warning and the queue still moves on.
  // If dueNow() has already started a lesson, this does nothing.
  next();
}

void Learning::warn(const std::string& text) {
  debug_.write(" Warning: ", text);
  emit warning(text);
}

}  // namespace norvane
