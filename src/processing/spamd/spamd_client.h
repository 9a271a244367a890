#pragma once

#include <memory>
#include <string>
#include <vector>

#include "processing/processing_context.h"
#include "processing/scan/classifier.h"
#include "processing/spamd/spamd_hosts.h"

namespace norvane {

class SpamdScan;

// Judges messages by spamd's PROCESS command over TCP ("host:port"), TLS ("ssl:host:port")
// or a Unix socket ("/path"), spreading scans over the SpamdHosts setting, read at each scan, and
// bounding each by ScanTimeout. Any number of scans may run at once. Every failure is
// a Failed outcome; scan() never raises. Main thread. Destroying the client ends its
// running scans without calling their done.
class SpamdClient final : public Classifier {
 public:
  explicit SpamdClient(const ProcessingContext& context);
  ~SpamdClient() override;

  using Classifier::scan;
  void scan(UniqueFd message, const std::string& outputPath, Done done, const std::string& user) override;
  void stopAll() override;

 private:
  void release(SpamdScan* scan);

  const TIniRec& settings_;
  const DebugLog& debug_;
  MessageTimeline* timeline_;
  SpamdHostRotation rotation_;
  std::string user_;  // the account we run as: spamd's per-user settings
  std::vector<std::unique_ptr<SpamdScan>> scans_;
};

}  // namespace norvane
