/*
 * Turns each scan request into a SpamdScan of its own and keeps it in scans_ until it reports its
 * end through release. The host order, time limit and TLS files are taken from the settings when
 * scan is called, so a later change touches new scans only.
 */
#include "processing/spamd/spamd_client.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

#include "processing/spamd/spamd_scan.h"

namespace norvane {

namespace {

std::string EffectiveUserName() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->pw_name;
}

}  // namespace

SpamdClient::SpamdClient(const ProcessingContext& context)
    : settings_(context.settings), debug_(context.debug), timeline_(context.timeline), rotation_(context.clock), user_(EffectiveUserName()) {}

// Defined here because the header only declares SpamdScan, and deleting the scans needs the full
// type.
SpamdClient::~SpamdClient() = default;

void SpamdClient::scan(UniqueFd message, const std::string& outputPath, Done done, const std::string& user) {
  SpamdScan::Setup setup{rotation_.order(ParseSpamdHosts(settings_.SpamdHosts)), settings_.ScanTimeout,
                         user.empty() ? user_ : user, SpamdTlsFiles::Of(settings_), timeline_};
  auto scan = std::make_unique<SpamdScan>(
      std::move(setup), std::move(message), outputPath, rotation_, debug_,
      [this](SpamdScan* finished) { release(finished); }, std::move(done));
  // start only posts the first step, so the scan cannot end, and release cannot look for it,
  // before the next line has stored it.
  scan->start();
  scans_.push_back(std::move(scan));
}

void SpamdClient::stopAll() {
  // Each stop erases an entry from scans_, which would break a loop over scans_ itself.
  std::vector<SpamdScan*> running;
  for (const auto& scan : scans_) running.push_back(scan.get());
  for (SpamdScan* scan : running) scan->stop();  // each releases itself from scans_
}

void SpamdClient::release(SpamdScan* scan) {
  const auto found =
      std::find_if(scans_.begin(), scans_.end(), [scan](const auto& held) { return held.get() == scan; });
  // The scan is still on the call stack: let the event loop delete it.
  found->release()->deleteLater();
  // The pointer was released above, so erasing removes an empty slot and deletes nothing.
  scans_.erase(found);
}

}  // namespace norvane
