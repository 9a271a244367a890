#pragma once

#include <string>

#include "processing/activity_log.h"
#include "processing/classifier.h"
#include "processing/processing_context.h"

namespace norvane {

// Reads SpamAssassin's verdict for the message from outputFile, carries out the spam action, raises
// SpamCount or NonSpamCount (SkippedCount when the scan failed or left no output) and records the
// outcome; returns the result text. A failed scan leaves the message untouched and records nothing.
// Raises NorvaneError when outputFile exists but cannot be read. Main thread.
std::string AnalyseResult(ProcessingContext& ctx, ActivityLog& records, const std::string& MessagePath,
                          const ScanOutcome& outcome, const std::string& outputFile);

}  // namespace norvane
