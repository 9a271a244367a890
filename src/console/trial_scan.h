#pragma once

// For norvane --check: one scan of a small message of our own by the classifier a run would use,
// with the run's own arguments, protocol and limits, judged as a run judges its output, so the check
// refuses what would fail every scan (a word in Options that SpamAssassin takes for a file to read,
// a spamd that answers PING but not as a scan needs).

#include <string>

#include "settings/ini_rec.h"

namespace norvane {

// Scans with rec's classifier (the SpamAssassin program, our own spamd, or spamd hosts, by
// rec.SpamdHosts) within limitSeconds (ScanTimeout, when it is shorter; our own spamd may take a
// minute more to start), its output going to outputFile, which is removed afterwards; our own spamd
// listens in outputFile's directory. Empty when the scan gave a verdict, else the result text a run would show. Waits in
// a local event loop; main thread.
std::string TrialScanProblem(const TIniRec& rec, const std::string& outputFile, int limitSeconds);

}  // namespace norvane
