/*
 * Takes a message from its path to a result: it checks the file, waits while it is in use, opens
 * it and hands a descriptor to the classifier. A shared Run carries the message through the timer
 * waits and the classifier's answer. Skips, failures and answers all go through finish, which
 * calls done from the event loop. Counts of passes that found a file in use are kept per path, so
 * they outlast a Run.
 */
#include "processing/scan/spamassassin_run.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QPointer>
#include <QTimer>
#include <cerrno>

#include "processing/scan/message_user.h"
#include "tools/norvane_error.h"

namespace norvane {

namespace {

// Given whenever the classifier answers, even with Failed; whether a judged message exists stands
// only in the outcome.
constexpr const char* kCompleted = "SpamAssassin processing completed";

}  // namespace

struct SpamAssassinRun::Run {
  std::string messagePath;
  std::string outputPath;
  Done done;
  int waits = 0;
};

SpamAssassinRun::SpamAssassinRun(ProcessingContext& processing, Classifier& classifier)
    : processing_(processing), classifier_(classifier) {}

void SpamAssassinRun::setHeldFileWait(std::chrono::milliseconds interval,
                                      std::function<bool(const std::string&)> isInUse) {
  heldInterval_ = interval;
  isInUse_ = std::move(isInUse);
}

void SpamAssassinRun::RunSpamAssassin(const std::string& MessagePath, Done done) {
  RunSpamAssassin(MessagePath, processing_.paths.SaTempFile, std::move(done));
}

void SpamAssassinRun::RunSpamAssassin(const std::string& MessagePath, const std::string& OutputPath, Done done) {
  processing_.debug.write(" SpamAssassin input message: ", MessagePath);
  guarded(std::make_shared<Run>(Run{MessagePath, OutputPath, std::move(done)}), &SpamAssassinRun::examine);
}

void SpamAssassinRun::guarded(const std::shared_ptr<Run>& run,
                              void (SpamAssassinRun::*step)(const std::shared_ptr<Run>&)) {
  // Steps also run from a timer, where no caller could catch an exception, so it becomes the run's
  // result here.
  try {
    (this->*step)(run);
  } catch (const std::exception& error) {
    RunResult result;
    result.text = result.error = error.what();
    finish(run, std::move(result));
  }
}

void SpamAssassinRun::examine(const std::shared_ptr<Run>& run) {
  struct stat st {};
  if (::lstat(run->messagePath.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) RaiseSystemError(errno, run->messagePath);
    return skip(run, Tally::Skipped, "No SpamAssassin input file found.");
  }
  // A link in the store must never bring another file's content in: nothing follows it.
  if (!S_ISREG(st.st_mode)) return skip(run, Tally::Skipped, "Not a regular file.");
  askWhetherHeld(run);
}

void SpamAssassinRun::askWhetherHeld(const std::shared_ptr<Run>& run) {
  if (stopping_) {
    constexpr const char* kStopped = "Stopped before the scan.";
    return finish(run, {kStopped, Tally::Skipped, {ScanOutcome::Kind::Failed, kStopped}, {}, false});
  }
  if (!isInUse_(run->messagePath)) return scanUnlessTooLarge(run);
  // The first ask comes before any wait: with kMaxHeldWaits at 3, the file is asked about four
  // times, with three intervals between.
  if (run->waits == kMaxHeldWaits) return stillHeld(run);
  ++run->waits;
  QTimer::singleShot(heldInterval_, &context_, [this, run] { guarded(run, &SpamAssassinRun::askWhetherHeld); });
}

void SpamAssassinRun::stopAll() {
  // The classifier knows nothing of runs still waiting for a file in use; they see this flag at
  // their next ask and end there.
  stopping_ = true;
  classifier_.stopAll();
}

void SpamAssassinRun::stillHeld(const std::shared_ptr<Run>& run) {
  int& passes = heldPasses_[run->messagePath];
  // A new path starts at 0: with kMaxHeldPasses at 2, two passes answer "queued again" and the
  // third reports held and forgets the count.
  if (++passes > kMaxHeldPasses) {
    heldPasses_.erase(run->messagePath);
    RunResult result{"Message still in use; tried again later.", Tally::None, {}, {}, false};
    result.held = true;
    return finish(run, std::move(result));
  }
  RunResult result{"Message still in use; queued again.", Tally::None, {}, {}, true};
  finish(run, std::move(result));
}

void SpamAssassinRun::scanUnlessTooLarge(const std::shared_ptr<Run>& run) {
  heldPasses_.erase(run->messagePath);
  // Every later step acts on this file in this directory, whatever becomes of the path.
  auto message = std::make_shared<MessageFile>();
  // The file may have changed during the waits, so what examine checked by path is decided again
  // on the opened file.
  switch (OpenMessageBeneath(processing_.settings.DirToMonitor, run->messagePath, *message)) {
    case MessageOpen::Opened:
      break;
    case MessageOpen::Missing:
      return skip(run, Tally::Skipped, "No SpamAssassin input file found.");
    case MessageOpen::NotRegular:
      return skip(run, Tally::Skipped, "Not a regular file.");
  }
  // KiB to bytes, in 64 bits so a large setting cannot overflow. The limit itself is already too
  // large: at 250, a message of 256000 bytes is skipped and one of 255999 is scanned.
  const int64_t limit = int64_t{processing_.settings.MaxMessageSize} * 1024;
  if (message->st.st_size >= limit) return skip(run, Tally::Ignored, "Message skipped due file size");
  if (processing_.ownMark && processing_.ownMark->carries(message->file.get()))
    return skip(run, Tally::Skipped, kLeftAloneAsOwn);
  // The classifier consumes its descriptor while the result keeps the original. Both share one
  // file offset, so the scan's reading moves it for later readers too.
  UniqueFd copy(::fcntl(message->file.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) RaiseSystemError(errno, run->messagePath);
  // The classifier can answer after this object is gone; the pointer is null by then, and the
  // callback returns before it touches this.
  const QPointer<QObject> alive(&context_);
  std::shared_ptr<const MessageFile> scanned = std::move(message);
  std::string user = MessageUser(processing_, run->messagePath);
  MessageTimeline* const timeline = processing_.timeline;
  if (timeline) timeline->launched(run->messagePath, run->outputPath);
  classifier_.scan(
      std::move(copy), run->outputPath,
      [this, alive, run, scanned, user, timeline](const ScanOutcome& outcome) {
        if (!alive) return;
        if (timeline) timeline->answered(run->outputPath);
        finish(run, {kCompleted, Tally::None, outcome, scanned, false, {}, user});
      },
      user);
}

void SpamAssassinRun::skip(const std::shared_ptr<Run>& run, Tally tally, const char* text) {
  finish(run, {text, tally, {ScanOutcome::Kind::NotRun, text}, {}, false});
}

void SpamAssassinRun::finish(const std::shared_ptr<Run>& run, RunResult result) {
  processing_.debug.write(" SpamAssassin result: ", result.text);
  // Queued, so done never runs inside RunSpamAssassin, even for an immediate skip; destroying
  // context_ drops calls still waiting.
  QMetaObject::invokeMethod(
      &context_, [run, result = std::move(result)] { run->done(result); }, Qt::QueuedConnection);
}

}  // namespace norvane
