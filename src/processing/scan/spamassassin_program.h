#pragma once

#include <QObject>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "processing/scan/classifier.h"
#include "settings/ini_rec.h"

namespace norvane {

// Runs the program ExePath once per message, without a shell: its arguments are
// the words of Options, "-c", ConfigDir, "-p", UserPrefs, each passed byte for
// byte; standard input is the message, standard output a pipe that we copy into
// the output file, standard error is inherited. The program dies with Norvane.
// ExePath, Options, ConfigDir, UserPrefs and ScanTimeout are read at every scan,
// so applied settings count from the next message. Several scans may run at
// once. Main thread.
//
// Outcomes: Completed only when the program exits with 0 (or 1 when Options asks
// for its spam exit code with -e or --exit-code) and its whole output was stored;
// otherwise Failed with "SpamAssassin failed (exit code %d)." (a program ended
// by signal n shows 128 + n, as shells report it), the system error text naming
// ExePath when the system refuses to execute it (a script whose interpreter is
// missing, a file that is no program), "SpamAssassin wrote no output.",
// "SpamAssassin wrote more than %d bytes." (OutputLimit; the program is then
// killed), "SpamAssassin output could not be stored: %s." or "SpamAssassin timed
// out after %d s.".
// The program's argument list, the program first: ExePath, the words of Options, "-c",
// ConfigDir, "-p", UserPrefs. Any thread.
std::vector<std::string> ProgramArguments(const TIniRec& settings);

class SpamAssassinProgram final : public Classifier {
 public:
  explicit SpamAssassinProgram(const TIniRec& settings);
  // Kills and reaps every program still running; their done is never called.
  ~SpamAssassinProgram() override;

  // Raises NorvaneError "Unable to find application %s" when ExePath does not
  // exist, and the system error text naming the file when it cannot be executed
  // or the output file cannot be created. done runs later on the main thread.
  using Classifier::scan;
  void scan(UniqueFd message, const std::string& outputPath, Done done, const std::string& user) override;
  // Kills every program still running; each scan answers Failed with kStoppedText.
  void stopAll() override;

 private:
  struct Scan;
  void finish(Scan* scan, ScanOutcome outcome);

  const TIniRec& settings_;
  std::list<std::unique_ptr<Scan>> scans_;
  QObject context_;  // owns the timers and queued calls, so none outlives this object
};

}  // namespace norvane
