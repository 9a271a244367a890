#pragma once

#include <QSslConfiguration>
#include <string>

#include "settings/spamd_tls_files.h"

namespace norvane {

// What TLS to an ssl: host is made with: the server's certificate checked against the CA file
// (the system's store when none is named) and the host name as written, and the client
// certificate when one is named.
struct SpamdTlsSetup {
  QSslConfiguration configuration;
  std::string problem;  // why the files cannot be used; empty when they can
};

// Reads the files anew, so a mended setting counts from the next scan. Never raises. Main thread.
SpamdTlsSetup ReadSpamdTls(const SpamdTlsFiles& files);

}  // namespace norvane
