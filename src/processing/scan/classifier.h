#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tools/unique_fd.h"

namespace norvane {

// How a classifier's scan of one message ended, as far as the verdict needs to know.
struct ScanOutcome {
  enum class Kind {
    NotRun,     // the classifier was not asked (message missing, too large, not a regular file)
    Completed,  // the judged message is in the output file
    Failed,     // not a verdict: the message must stay untouched
  };
  Kind kind = Kind::NotRun;
  // For Failed, the result text: "SpamAssassin failed (exit code %d).", "SpamAssassin wrote no output.",
  // "SpamAssassin wrote more than %d bytes.", "SpamAssassin timed out after %d s." or what the
  // classifier says went wrong. For NotRun, why the message was not scanned ("Message skipped due
  // file size", ...), when that is known. Completed says only that the classifier ended well and its
  // output is whole; the verdict still refuses output without a complete header block.
  std::string failureText;
};

// The most output a classifier may give for a message of messageSize bytes: the judged message
// with its report is a few KiB larger than the message, never this much. Beyond it the output
// stops being read and the scan fails, so a runaway classifier cannot fill the disk.
constexpr uint64_t OutputLimit(uint64_t messageSize) { return 4 * messageSize + 1024 * 1024; }

// Judges one message and leaves the judged message in an output file.
// Main thread; scan() returns at once and done runs later on the main thread, never inside scan().
// scan() may raise NorvaneError when the classifier cannot be started at all.
class Classifier {
 public:
  using Done = std::function<void(const ScanOutcome&)>;
  virtual ~Classifier() = default;

  // message: an open descriptor of the message (a regular file), read from its start.
  // outputPath: created or emptied with mode 0600, then written by the classifier.
  // user: whose mail the message is, for a classifier that keeps preferences per user; empty:
  // the account we run as.
  virtual void scan(UniqueFd message, const std::string& outputPath, Done done, const std::string& user) = 0;
  void scan(UniqueFd message, const std::string& outputPath, Done done) {
    scan(std::move(message), outputPath, std::move(done), {});
  }

  // Ends every scan under way at once; each answers Failed with kStoppedText. Main thread.
  virtual void stopAll() = 0;
};

inline constexpr const char* kStoppedText = "SpamAssassin scan ended by the stop.";

}  // namespace norvane
