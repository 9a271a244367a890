#pragma once

#include <cstdint>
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

// Runs sa-learn --dump magic with the scan's ConfigDir and UserPrefs and waits for it (at most
// ScanTimeout, else 2 minutes): for the console's --stats, never the engine's loop. None when
// there is no Bayes database yet (it ends with 2 and says nothing on its output). Raises
// NorvaneError with what went wrong otherwise.
std::optional<BayesCounts> DumpBayesCounts(const TIniRec& settings);

// "Bayes has learned 3 spam and 5 ham, 812 tokens." Any thread.
std::string BayesCountsText(const BayesCounts& counts);

}  // namespace norvane
