#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "processing/records/debug_log.h"
#include "processing/records/message_timeline.h"
#include "processing/scan/classifier.h"
#include "processing/spamd/spamd_connection.h"
#include "processing/spamd/spamd_hosts.h"
#include "processing/spamd/spamd_protocol.h"
#include "settings/spamd_tls_files.h"
#include "tools/unique_fd.h"

namespace norvane {

// One message's trip to spamd: asks the hosts in the given order until one answers,
// within the time limit. Every failure ends in a Failed outcome with its text; the
// message descriptor is only read. Main thread; done runs from the event loop.
class SpamdScan final : public QObject {
 public:
  struct Setup {
    std::vector<SpamdHost> hosts;  // in the order to try
    int timeoutSeconds = 0;        // 0 or less: no limit
    std::string user;              // sent as the User line; may be empty
    SpamdTlsFiles tls;             // for ssl: hosts
    // Told when the connection is open; none when messages are not timed.
    MessageTimeline* timeline = nullptr;
  };
  // Called once, just before done, so that the owner can let go of the scan.
  using Finished = std::function<void(SpamdScan*)>;

  SpamdScan(Setup setup, UniqueFd message, std::string outputPath, SpamdHostRotation& rotation, const DebugLog& debug,
            Finished finished, Classifier::Done done);
  ~SpamdScan() override;

  // Posts the first step and returns at once.
  void start();
  // Ends the scan at once: Failed with kStoppedText.
  void stop();

 private:
  void begin();
  void tryHost(size_t index);
  void openConnection(const SpamdHost& host);
  void sendMore();
  bool readAnswer();  // true while the answer still expects bytes from this connection
  void streamEnded(const std::string& tlsFault);
  void hostFailed(const std::string& text);
  void timedOut();
  void finish(ScanOutcome::Kind kind, std::string text);
  void dropConnection();

  Setup setup_;
  UniqueFd message_;
  UniqueFd output_;
  std::string outputPath_;
  SpamdHostRotation& rotation_;
  const DebugLog& debug_;
  Finished finished_;
  Classifier::Done done_;

  QTimer timer_;
  QPointer<SpamdConnection> connection_;
  size_t hostIndex_ = 0;
  bool connected_ = false;
  bool headSent_ = false;
  SpamdAnswerReader reader_;
  uint64_t messageSize_ = 0;
  uint64_t sent_ = 0;
};

}  // namespace norvane
