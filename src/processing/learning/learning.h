#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "processing/book/retry_schedule.h"
#include "processing/learning/learner.h"
#include "processing/learning/lesson_book.h"
#include "processing/learning/sa_learn_program.h"
#include "processing/learning/spamd_tell.h"
#include "processing/records/analysed_message.h"
#include "processing/records/debug_log.h"
#include "settings/ini_rec.h"
#include "tools/clock.h"

namespace norvane {

// Learning from what users do: an arrival of a handled message in another Maildir folder that the
// move rule takes for a move into or out of Junk is written down as a lesson in the ledger, then
// taught to SpamAssassin, one message at a time. A failed lesson is retried like a failed scan and
// given up with a warning after RetrySchedule::kMaxFailures; lessons written down and not yet
// learned when Norvane stopped are resumed at start. The message is only read, beneath the watched
// directory, never changed. Main thread; nothing raises (trouble is a warning).
class Learning final : public QObject {
  Q_OBJECT

 public:
  // learner: none for the one the settings name at each lesson: spamd's TELL with SpamdHosts,
  // else the sa-learn program.
  // ledger: the one in use at each call (the message book opens its file again after trouble).
  Learning(const TIniRec& settings, const std::function<Ledger&()>& ledger, const Clock& clock, const DebugLog& debug,
           std::unique_ptr<Learner> learner = nullptr, QObject* parent = nullptr);
  ~Learning() override;

  // Resumes the lessons not learned yet (LearnFromMoves set, Maildirs).
  void start();
  // relative: a name below the watched directory that was created or renamed to.
  void arrived(const std::string& relative);
  // A catch-up found these files (paths) that a user may have moved while nobody watched.
  void found(const std::vector<std::string>& paths);
  bool idle() const { return queue_.empty() && !teaching_; }
  // Learned since the ledger was made.
  const LearnedTotals& totals() const { return totals_; }
  RetrySchedule& retries() { return retries_; }
  // Where Norvane's own spamd listens now (empty while it does not), for SpamdHosts=private.
  void setOwnDaemon(std::function<std::string()> socket) { tell_.setOwnDaemon(std::move(socket)); }

 signals:
  // Learned: the message as the activity list and the log show it ("Learned as spam: moved to Junk").
  void learned(const norvane::AnalysedMessage& message, norvane::Lesson lesson);
  void warning(const std::string& text);

 private:
  bool enabled() const;
  void arrivedAt(const std::string& path);
  void take(const PendingLesson& lesson);
  void renamed(const KnownMessage& message, const std::string& path);
  void next();
  void done(const std::string& failure);
  void warn(const std::string& text);

  const TIniRec& settings_;
  const Clock& clock_;
  const DebugLog& debug_;
  LessonBook lessons_;
  Learner& learner();

  std::unique_ptr<Learner> given_;
  SaLearnProgram program_;
  SpamdTell tell_;
  RetrySchedule retries_;
  std::deque<PendingLesson> queue_;
  std::map<std::int64_t, PendingLesson> waiting_;  // failed lessons by their row, until retries_ says due
  std::optional<PendingLesson> teaching_;
  LearnedTotals totals_;
};

}  // namespace norvane
