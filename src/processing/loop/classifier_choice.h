#pragma once

#include "processing/processing_context.h"
#include "processing/scan/classifier.h"
#include "processing/scan/spamassassin_program.h"
#include "processing/spamd/spamd_client.h"

namespace norvane {

// Sends each scan to spamd when SpamdHosts names hosts, else to the SpamAssassin
// program; read at every scan, so an applied change counts from the next message.
// Main thread.
class ClassifierChoice final : public Classifier {
 public:
  explicit ClassifierChoice(const ProcessingContext& context)
      : settings_(context.settings), program_(context.settings), spamd_(context) {}

  using Classifier::scan;
  void scan(UniqueFd message, const std::string& outputPath, Done done, const std::string& user) override {
    Classifier& chosen = settings_.SpamdHosts.empty() ? static_cast<Classifier&>(program_) : spamd_;
    chosen.scan(std::move(message), outputPath, std::move(done), user);
  }

  void stopAll() override {
    program_.stopAll();
    spamd_.stopAll();
  }

 private:
  const TIniRec& settings_;
  SpamAssassinProgram program_;
  SpamdClient spamd_;
};

}  // namespace norvane
