#pragma once

#include <QObject>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "processing/learning/learner.h"
#include "settings/ini_rec.h"

namespace norvane {

// sa-learn beside ExePath, with the scan's ConfigDir and UserPrefs: so the same Bayes database
// the scans read learns. It strips SpamAssassin's own markup from a marked message itself.
std::vector<std::string> SaLearnArguments(const TIniRec& settings, const std::vector<std::string>& action);

// Runs sa-learn --spam|--ham once per message, without a shell, the message on its standard input,
// its output discarded, ended after ScanTimeout. Failures: "sa-learn failed (exit code %d).",
// "sa-learn timed out after %d s.", the system's text when it cannot be run. Main thread.
class SaLearnProgram final : public Learner {
 public:
  explicit SaLearnProgram(const TIniRec& settings);
  // Kills and reaps what still runs; its done is never called.
  ~SaLearnProgram() override;
  void learn(UniqueFd message, Lesson lesson, const std::string& user, Done done) override;

 private:
  struct Run;
  void finish(Run* run, std::string failure);

  const TIniRec& settings_;
  std::list<std::unique_ptr<Run>> runs_;
  QObject context_;
};

}  // namespace norvane
