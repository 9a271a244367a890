#pragma once

#include "settings/ini_rec.h"

namespace norvane {

// True when both records would have a message scanned the same way: the same program or spamd
// hosts, configuration, user preferences, options and time limit. A change there may mend what
// failed before. Cannot fail; any thread.
bool SameClassifier(const TIniRec& a, const TIniRec& b);

}  // namespace norvane
