#include "console/trial_scan.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <optional>

#include "processing/processing_context.h"
#include "processing/records/debug_log.h"
#include "processing/loop/classifier_choice.h"
#include "processing/verdict/verdict_header.h"
#include "tools/norvane_error.h"
#include "tools/whole_file.h"

namespace norvane {

namespace {

constexpr std::chrono::seconds kLongestDaemonStart{60};

constexpr const char* kTrialMessage =
    "From: Norvane <norvane@localhost>\n"
    "To: postmaster@localhost\n"
    "Subject: Norvane settings check\n"
    "Message-ID: <settings-check@norvane.localhost>\n"
    "\n"
    "A message of Norvane's own, judged to see that its classifier works as set up.\n";

// The message as a file of its own that no one else can see, gone when it is closed.
UniqueFd TrialMessage() {
  UniqueFd fd(::memfd_create("norvane-check", MFD_CLOEXEC));
  if (!fd.valid() || !WriteAll(fd.get(), kTrialMessage)) RaiseSystemError(errno);
  return fd;
}

// The output file is read only after a completed scan; other kinds bring their own failure text.
std::string Judge(const ScanOutcome& outcome, const std::string& outputFile) {
  if (outcome.kind != ScanOutcome::Kind::Completed) return outcome.failureText;
  const char* noVerdict = NoVerdictReason(ReadVerdictHeader(outputFile));
  return noVerdict ? noVerdict : "";
}

}  // namespace

std::string TrialScanProblem(const TIniRec& rec, const std::string& outputFile, int limitSeconds) {
  TIniRec bounded = rec;
  if (bounded.ScanTimeout <= 0 || bounded.ScanTimeout > limitSeconds) bounded.ScanTimeout = limitSeconds;
  const SystemClock clock;
  RuntimePaths paths;
  // Our own spamd, when the settings ask for it, listens beside the output: a directory of our own.
  paths.PrivateTempDir = outputFile.substr(0, outputFile.rfind('/') + 1);
  const DebugLog debug(false, {}, clock);
  const ProcessingContext context{bounded, paths, debug, clock};
  ClassifierChoice classifier(context);
  std::optional<ScanOutcome> outcome;
  QEventLoop loop;
  std::string problem;
  try {
    classifier.scan(TrialMessage(), outputFile, [&](const ScanOutcome& done) {
      outcome = done;
      loop.quit();
    });
    // A daemon that never answers is given up only after its starts; the check waits less.
    QTimer::singleShot(std::chrono::seconds(limitSeconds) + kLongestDaemonStart, &loop, [&] { classifier.stopAll(); });
    loop.exec();
    problem = Judge(*outcome, outputFile);
  } catch (const NorvaneError& error) {
    problem = error.what();
  }
  ::unlink(outputFile.c_str());
  return problem;
}

}  // namespace norvane
