#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "processing/processing_context.h"
#include "processing/spamd/spamd_client.h"
#include "testsupport/testsupport.h"

namespace norvane::test {

// A processing context on a temporary home, and scans whose outcome is kept.
class SpamdClientTest : public ::testing::Test {
 protected:
  struct Scan {
    std::string message;  // the bytes it was given
    std::string messagePath;
    std::string outputPath;
    std::shared_ptr<std::optional<ScanOutcome>> outcome = std::make_shared<std::optional<ScanOutcome>>();
  };

  // Writes the message as home/<name>.msg and starts its scan.
  Scan start(SpamdClient& client, const std::string& name, const std::string& bytes);
  // Runs the event loop until the scan is done (bounded); false when it never was.
  static bool finish(const Scan& scan);
  // The scan failed with exactly this text and its message is as it was.
  static void expectFailure(const Scan& scan, const std::string& text);

  TempHome home;
  TIniRec settings;
  RuntimePaths paths;
  FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(9, 30, 0))};
  DebugLog debug{false, {}, clock};
  ProcessingContext context{settings, paths, debug, clock};
};

}  // namespace norvane::test
