#pragma once

// Fixtures of the classifier-run tests: a processing context on a temporary
// home, another process that holds a file, an in-process classifier that
// records what it was given, and a bounded wait for a run's answer.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "processing/processing_context.h"
#include "processing/scan/classifier.h"
#include "processing/scan/spamassassin_run.h"
#include "testsupport/testsupport.h"
#include "tools/unique_fd.h"

namespace norvane::test {

// Settings for the real SpamAssassin and the shipped user_prefs.txt, paths inside
// home, the debug log on (home/debug.log).
struct ScanSetup {
  explicit ScanSetup(const TempHome& home);
  TIniRec settings;
  RuntimePaths paths;
  FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(9, 30, 0))};
  DebugLog debug;
  ProcessingContext context{settings, paths, debug, clock};
};

// Another process that holds a file until release() or destruction.
class FileHolder {
 public:
  enum class Hold { OpenForWriting, Flock, FcntlLock };
  // Returns once the other process holds the file.
  FileHolder(const std::string& path, Hold how);
  ~FileHolder();
  // Returns once the other process has ended and so let the file go.
  void release();

 private:
  pid_t child_ = -1;
  UniqueFd release_;
};

// Records what each scan was handed and answers with a given outcome on the next
// turn of the event loop.
class RecordingClassifier final : public Classifier {
 public:
  using Classifier::scan;
  void scan(UniqueFd message, const std::string& outputPath, Done done, const std::string& user) override;
  void stopAll() override {}  // every answer is already on its way
  ScanOutcome answer{ScanOutcome::Kind::Completed, {}};
  std::vector<std::string> messages;  // the bytes read from each descriptor
  std::vector<std::string> outputs;
  std::vector<std::string> users;

 private:
  QObject context_;
};

// Starts a run and processes events until its answer comes, at most timeout long.
std::optional<RunResult> RunAndWait(SpamAssassinRun& run, const std::string& message,
                                    std::chrono::seconds timeout = std::chrono::seconds(10));

}  // namespace norvane::test
