#pragma once

#include "processing/private_spamd/private_spamd_classifier.h"
#include "processing/processing_context.h"
#include "processing/scan/classifier.h"
#include "processing/scan/spamassassin_program.h"
#include "processing/spamd/spamd_client.h"
#include "settings/spamd_host_list.h"

namespace norvane {

// Sends each scan to our own spamd when SpamdHosts is "private", to spamd when it names hosts,
// else to the SpamAssassin program; read at every scan, so an applied change counts from the
// next message. Main thread.
class ClassifierChoice final : public Classifier {
 public:
  explicit ClassifierChoice(const ProcessingContext& context)
      : settings_(context.settings), program_(context.settings), spamd_(context), private_(context, program_) {}

  using Classifier::scan;
  void scan(UniqueFd message, const std::string& outputPath, Done done, const std::string& user) override {
    chosen().scan(std::move(message), outputPath, std::move(done), user);
  }

  void stopAll() override {
    program_.stopAll();
    spamd_.stopAll();
    private_.stopAll();
  }

  PrivateSpamdClassifier& privateSpamd() { return private_; }

 private:
  Classifier& chosen() {
    if (IsPrivateSpamd(settings_.SpamdHosts)) return private_;
    if (settings_.SpamdHosts.empty()) return program_;
    return spamd_;
  }

  const TIniRec& settings_;
  SpamAssassinProgram program_;
  SpamdClient spamd_;
  PrivateSpamdClassifier private_;
};

}  // namespace norvane
