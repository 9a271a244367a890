/*
 * Compares two settings records through one shared list of tied fields, so a field added there
 * counts on both sides.
 */
#include "settings/same_classifier.h"

#include <tuple>

namespace norvane {

namespace {
auto ClassifierFields(const TIniRec& r) {
  return std::tie(r.ExePath, r.ConfigDir, r.UserPrefs, r.Options, r.SpamdHosts, r.SpamdCAFile, r.SpamdCertFile,
                  r.SpamdKeyFile, r.ScanTimeout);
}
}  // namespace

bool SameClassifier(const TIniRec& a, const TIniRec& b) { return ClassifierFields(a) == ClassifierFields(b); }

}  // namespace norvane
