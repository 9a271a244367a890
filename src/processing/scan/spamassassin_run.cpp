#include "processing/scan/spamassassin_run.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QPointer>
#include <QTimer>
#include <cerrno>

#include "tools/norvane_error.h"

namespace norvane {

namespace {

// About 18 s at 100 ms: long enough for a mail server to finish writing; after
// the last wait the run goes on whether or not the file is still held.
constexpr int kMaxHeldWaits = 181;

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
  const auto run = std::make_shared<Run>(Run{MessagePath, OutputPath, std::move(done)});
  struct stat st {};
  if (::lstat(MessagePath.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) RaiseSystemError(errno);
    return skip(run, Tally::Skipped, "No SpamAssassin input file found.");
  }
  // A link in the store must never bring another file's content in: nothing follows it.
  if (!S_ISREG(st.st_mode)) return skip(run, Tally::Skipped, "Not a regular file.");
  askWhetherHeld(run);
}

void SpamAssassinRun::askWhetherHeld(const std::shared_ptr<Run>& run) {
  if (run->waits == kMaxHeldWaits || !isInUse_(run->messagePath)) return scanUnlessTooLarge(run);
  ++run->waits;
  QTimer::singleShot(heldInterval_, &context_, [this, run] {
    try {
      askWhetherHeld(run);
    } catch (const NorvaneError& error) {
      finish(run, {error.what(), Tally::None, {ScanOutcome::Kind::Failed, error.what()}});
    }
  });
}

void SpamAssassinRun::scanUnlessTooLarge(const std::shared_ptr<Run>& run) {
  const int64_t limit = int64_t{processing_.settings.MaxMessageSize} * 1024;
  if (GetFileSizeBytes(run->messagePath) >= limit) {
    return skip(run, Tally::Ignored, "Message skipped due file size");
  }
  // The path may have changed since the first look: O_NOFOLLOW and fstat judge what is really opened.
  UniqueFd message(::open(run->messagePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!message.valid() && errno != ELOOP) RaiseSystemError(errno);
  struct stat st {};
  if (!message.valid() || ::fstat(message.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return skip(run, Tally::Skipped, "Not a regular file.");
  }
  if (::fcntl(message.get(), F_SETFL, 0) != 0) RaiseSystemError(errno);  // O_NONBLOCK only guarded the open
  const QPointer<QObject> alive(&context_);
  classifier_.scan(std::move(message), run->outputPath, [this, alive, run](const ScanOutcome& outcome) {
    if (alive) finish(run, {kCompleted, Tally::None, outcome});
  });
}

void SpamAssassinRun::skip(const std::shared_ptr<Run>& run, Tally tally, const char* text) {
  finish(run, {text, tally, {}});
}

void SpamAssassinRun::finish(const std::shared_ptr<Run>& run, RunResult result) {
  processing_.debug.write(" SpamAssassin result: ", result.text);
  QMetaObject::invokeMethod(
      &context_, [run, result = std::move(result)] { run->done(result); }, Qt::QueuedConnection);
}

}  // namespace norvane
