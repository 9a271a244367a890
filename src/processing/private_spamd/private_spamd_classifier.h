#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "processing/private_spamd/spamd_command.h"
#include "processing/private_spamd/spamd_daemon.h"
#include "processing/processing_context.h"
#include "processing/scan/classifier.h"
#include "processing/spamd/spamd_client.h"

namespace norvane {

inline constexpr const char* kStartingDaemonText = "Starting SpamAssassin daemon...";

// SpamdHosts=private: scans go to a spamd of our own, started with the settings the program would
// use and looked after. Scans wait while it starts (from the moment its socket listens, in its
// backlog, so the first child takes them as soon as it can); those its death cuts short are sent again
// (kMaxAttempts in all) once it is back, and a changed setup restarts it. When it cannot serve
// (spamd missing, an Option it has no equivalent for, kMaxFailedStarts starts without an answer)
// the program runs each message instead, said once as a warning. Main thread.
class PrivateSpamdClassifier final : public Classifier {
 public:
  static constexpr int kMaxAttempts = 3;
  static constexpr int kMaxFailedStarts = 3;

  // What the engine lends: its warnings and its status line.
  struct Voice {
    std::function<void(const std::string&)> warn;
    std::function<std::string()> status;
    std::function<void(std::string)> setStatus;
  };

  // program: where scans go when the daemon cannot serve.
  PrivateSpamdClassifier(const ProcessingContext& context, Classifier& program);
  ~PrivateSpamdClassifier() override;

  void setVoice(Voice voice) { voice_ = std::move(voice); }
  // From now on the daemon is started without waiting for a scan, when the settings choose it.
  // It ends with this object.
  void prepare();

  // Our own daemon judges every user's mail with the home's preferences: the user is not sent.
  using Classifier::scan;
  void scan(UniqueFd message, const std::string& outputPath, Done done, const std::string& user) override;
  void stopAll() override;
  // Where the daemon listens while it answers; empty otherwise.
  std::string socketPath() const {
    return daemon_.state() == SpamdDaemon::State::Ready ? daemon_.command().socketPath : std::string();
  }

  // For tests: the daemon's program (kSpamdProgram) and the daemon itself.
  void setSpamdProgram(std::string program) { spamdProgram_ = std::move(program); }
  SpamdDaemon& daemon() { return daemon_; }
  // For tests: the first pause before a restart (250 ms; it doubles with each death in a row).
  void setRestartPause(std::chrono::milliseconds pause) { firstPause_ = pause; }

 private:
  struct Pending {
    UniqueFd message;
    std::string outputPath;
    Done done;
    int attempts = 0;
    uint64_t sentTo = 0;  // the daemon's generation
  };
  using Held = std::shared_ptr<Pending>;

  bool chosen() const;
  bool fallenBack() const { return !fallBackReason_.empty(); }
  void refresh();
  void startDaemon(const SpamdCommand& command);
  void fallBack(const std::string& reason);
  void send(const Held& held);
  void answered(const Held& held, const ScanOutcome& outcome);
  void retry(const Held& held, const ScanOutcome& outcome);
  void toProgram(const Held& held);
  void deliver(const Held& held, const ScanOutcome& outcome);
  void say(const std::string& text);  // a warning, unless it was the last one said
  void daemonListening();
  void daemonReady();
  void daemonEnded(const std::string& why);
  void showStarting();
  void endStarting();

  const TIniRec& settings_;
  const ProcessingContext& context_;
  Classifier& fallback_;
  TIniRec clientSettings_;  // SpamdHosts: our socket; ScanTimeout: the live one
  ProcessingContext clientContext_;
  SpamdClient client_;
  SpamdDaemon daemon_;
  std::string spamdProgram_ = kSpamdProgram;
  Voice voice_;

  bool wanted_ = false;
  bool stopping_ = false;
  std::list<Held> inHand_;   // every scan not yet answered
  std::list<Held> waiting_;  // those waiting for the daemon to answer
  std::string fallBackReason_;
  std::string warned_;             // the last reason said: each is said once
  SpamdCommand gaveUpOn_;          // the command that never answered; a changed setup tries again
  bool answeredSinceStart_ = false;
  int failedStarts_ = 0;           // starts in a row that never answered
  int deathsInRow_ = 0;            // since the last completed scan
  std::chrono::milliseconds firstPause_{250};
  QTimer restartTimer_;
  std::string statusBefore_;
  bool showingStart_ = false;
  QTimer settingsTimer_;
};

}  // namespace norvane
