#pragma once

#include <string>

#include "processing/processing_context.h"
#include "processing/records/activity_log.h"
#include "processing/scan/classifier.h"

namespace norvane {

// Reads SpamAssassin's verdict for the message from outputFile, carries out the spam action, raises
// SpamCount or NonSpamCount (SkippedCount when the scan failed or left no output) and records the
// outcome; returns the result text. A failed scan leaves the message untouched and records nothing.
// Raises NorvaneError when outputFile exists but cannot be read. Main thread.
std::string AnalyseResult(ProcessingContext& ctx, ActivityLog& records, const std::string& MessagePath,
                          const ScanOutcome& outcome, const std::string& outputFile);

}  // namespace norvane
