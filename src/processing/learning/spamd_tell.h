#pragma once

#include <QObject>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "processing/learning/learner.h"
#include "settings/ini_rec.h"

namespace norvane {

// The head of a TELL request that sets the message's class in spamd's own Bayes database; the
// message's length bytes follow it. An empty user (or one that would break the line) sends no
// User line. Any thread.
std::string SpamdTellRequestHead(Lesson lesson, std::uint64_t length, std::string_view user);

// Empty when spamd's answer to TELL (all it sent) says it learned, else the failure text, which
// names host. Any thread.
std::string SpamdTellFailure(std::string_view answer, std::string_view host);

// Teaches spamd through TELL, on the first host of SpamdHosts (a Unix socket, TCP, or TLS checked
// as for the scans) with the message's user as the scans send it, or, with SpamdHosts=private, on
// Norvane's own spamd for everyone, ended after ScanTimeout: so the Bayes database spamd's scans
// read is the one that learns. spamd must allow it
// (--allow-tell). Failures: "spamd at %s: ..." with what went wrong, or the connection's own
// text. Main thread.
class SpamdTell final : public Learner {
 public:
  explicit SpamdTell(const TIniRec& settings);
  ~SpamdTell() override;
  void learn(UniqueFd message, Lesson lesson, const std::string& user, Done done) override;
  // Where Norvane's own spamd listens now; empty while it does not.
  void setOwnDaemon(std::function<std::string()> socket) { ownDaemon_ = std::move(socket); }

 private:
  struct Talk;
  void finish(Talk* talk, std::string failure);

  const TIniRec& settings_;
  std::function<std::string()> ownDaemon_;
  std::list<std::unique_ptr<Talk>> talks_;
  QObject context_;
};

}  // namespace norvane
