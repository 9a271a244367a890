#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "processing/processing_context.h"
#include "processing/records/run_counters.h"
#include "processing/scan/classifier.h"
#include "store/file_checks.h"
#include "store/message_file.h"

namespace norvane {

// What one run came to: the result text the loop shows, the counter the run's own
// skip raises (Skipped, or Ignored for a message too large; None when the classifier
// was asked), the classifier's outcome (NotRun when it was not asked), the message
// file that was scanned (held open with its directory; none when it was not),
// whether the message was still held and goes back to the queue untouched (requeue), or was
// held through every pass and waits untouched for a later try (held), the error raised inside
// the run (then also the text; the message was not scanned), and whose mail it was scanned as
// (empty: nobody's, the account we run as).
struct RunResult {
  std::string text;
  Tally tally = Tally::None;
  ScanOutcome outcome;
  std::shared_ptr<const MessageFile> message;
  bool requeue = false;
  std::string error{};
  std::string user{};
  bool held = false;
};

// Hands one message file to the classifier: skips it when it is missing, not a
// regular file (a link anywhere beneath DirToMonitor included) or too large, and
// first waits while another program still holds it (the event loop keeps running
// meanwhile). A message still held after the wait is not scanned: the run asks for
// it to be queued again ("Message still in use; queued again."), and after
// kMaxHeldPasses such runs leaves it for a later try ("Message still in use; tried again
// later."): a held message is never final. Several
// runs may be under way at once, each with its own output file. Main thread.
class SpamAssassinRun {
 public:
  using Done = std::function<void(const RunResult&)>;

  // About 18 s: long enough for a mail server to finish writing; a file still held then goes
  // back to the queue, at most kMaxHeldPasses times.
  static constexpr std::chrono::milliseconds kHeldInterval{100};
  static constexpr int kMaxHeldWaits = 181;
  static constexpr int kMaxHeldPasses = 10;
  static constexpr std::chrono::milliseconds kLongestHeldWait = kMaxHeldWaits * kHeldInterval;

  SpamAssassinRun(ProcessingContext& processing, Classifier& classifier);

  // Result texts: "SpamAssassin processing completed" (with the classifier's
  // outcome, Completed or Failed), "Message skipped due file size", "No
  // SpamAssassin input file found.", "Not a regular file." and, for a message that
  // carries this installation's own mark, "Marked or moved by Norvane before; left alone.".
  // Never raises: an error raised while the message is examined or opened or the
  // classifier started comes back through done as RunResult::error, whether the
  // message was free at once or had to be waited for.
  // done runs once, later on the main thread, never inside this call, never after
  // this object is gone. OutputPath defaults to the runtime SaTempFile.
  void RunSpamAssassin(const std::string& MessagePath, Done done);
  void RunSpamAssassin(const std::string& MessagePath, const std::string& OutputPath, Done done);

  // Ends every run under way: runs still waiting for a held file fail untouched
  // ("Stopped before the scan.") at their next question, scans end as the classifier's stopAll says.
  void stopAll();

  // For tests: the interval between two questions whether the file is still
  // held (100 ms), and the question itself.
  void setHeldFileWait(std::chrono::milliseconds interval,
                       std::function<bool(const std::string&)> isInUse = &IsFileInUse);

 private:
  struct Run;
  void examine(const std::shared_ptr<Run>& run);
  // Runs step, and finishes run with the error it raises.
  void guarded(const std::shared_ptr<Run>& run, void (SpamAssassinRun::*step)(const std::shared_ptr<Run>&));
  void askWhetherHeld(const std::shared_ptr<Run>& run);
  void scanUnlessTooLarge(const std::shared_ptr<Run>& run);
  void skip(const std::shared_ptr<Run>& run, Tally tally, const char* text);
  void finish(const std::shared_ptr<Run>& run, RunResult result);
  void stillHeld(const std::shared_ptr<Run>& run);

  ProcessingContext& processing_;
  Classifier& classifier_;
  std::chrono::milliseconds heldInterval_ = kHeldInterval;
  std::function<bool(const std::string&)> isInUse_ = &IsFileInUse;
  std::map<std::string, int> heldPasses_;  // messages queued again because they were held
  bool stopping_ = false;                   // stopAll() was called: no run starts its scan any more
  QObject context_;  // owns the waits and the queued answers, so none outlives this object
};

}  // namespace norvane
