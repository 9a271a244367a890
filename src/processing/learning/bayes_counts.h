#pragma once

#include <QObject>
#include <QProcess>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "settings/ini_rec.h"

namespace norvane {

// Bayes' own counts, as SpamAssassin keeps them: is it learning at all?
struct BayesCounts {
  std::int64_t spam = 0;
  std::int64_t ham = 0;
  std::int64_t tokens = 0;
};

// Reads the nspam, nham and ntokens lines of sa-learn --dump magic; none when one is missing.
// Any thread.
std::optional<BayesCounts> ReadBayesMagic(std::string_view dump);

// Runs sa-learn --dump magic with the scan's ConfigDir and UserPrefs (and, with SpamdHosts=private,
// the database of our own spamd: OwnSpamdBayesPath) and waits for it (at most
// ScanTimeout, else 2 minutes): for the console's --stats, never the engine's loop. None when
// there is no Bayes database yet (it ends with 2 and says nothing on its output). Raises
// NorvaneError with what went wrong otherwise.
std::optional<BayesCounts> DumpBayesCounts(const TIniRec& settings);

// "Bayes has learned 3 spam and 5 ham, 812 tokens." Any thread.
std::string BayesCountsText(const BayesCounts& counts);

// DumpBayesCounts as one line: the counts, that there is no database yet, or why they cannot be
// read. Waits like it. Main thread.
std::string BayesLine(const TIniRec& settings);

// The same without waiting, for the window: answered() comes from the event loop. Main thread.
class BayesCountsRun final : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~BayesCountsRun() override;
  // A run under way is ended first; its answer never comes.
  void start(const TIniRec& settings);

 signals:
  void answered(const std::string& line);

 private:
  std::unique_ptr<QProcess> process_;
};

}  // namespace norvane
