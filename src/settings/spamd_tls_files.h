#pragma once

// The files behind TLS to spamd, as the settings name them.

#include <string>

#include "settings/ini_rec.h"

namespace norvane {

struct SpamdTlsFiles {
  std::string caFile;    // empty: the system's store
  std::string certFile;  // empty: no client certificate
  std::string keyFile;

  static SpamdTlsFiles Of(const TIniRec& rec) { return {rec.SpamdCAFile, rec.SpamdCertFile, rec.SpamdKeyFile}; }
};

// Why the private key file cannot be used: it cannot be found, is no regular file, or group or
// others may read it. Empty when it can. Any thread.
std::string SpamdKeyFileProblem(const std::string& path);

}  // namespace norvane
