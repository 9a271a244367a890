/*
 * Builds the TLS configuration for ssl: hosts from the CA, certificate and key files in the
 * settings. ReadSpamdTls checks them in turn and stops at the first fault, which it returns as
 * text in problem; SpamdConnection then reports a failure instead of connecting.
 */
#include "processing/spamd/spamd_tls.h"

#include <QFile>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>

namespace norvane {

namespace {

// FixedString takes the path literally, so characters such as * or [ in a file name are no
// pattern. A missing file gives an empty list, like one without certificates.
QList<QSslCertificate> Certificates(const std::string& path) {
  return QSslCertificate::fromPath(QFile::decodeName(path.c_str()), QSsl::Pem,
                                   QSslCertificate::PatternSyntax::FixedString);
}

// PEM says which kind of key it holds only inside; Qt wants to be told.
QSslKey PrivateKey(const QByteArray& pem) {
  for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
    QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
    // A key read under the wrong algorithm is null, so the first that is not null fits.
    if (!key.isNull()) return key;
  }
  return {};
}

}  // namespace

SpamdTlsSetup ReadSpamdTls(const SpamdTlsFiles& files) {
  SpamdTlsSetup setup{QSslConfiguration::defaultConfiguration(), {}};
  setup.configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!files.caFile.empty()) {
    const QList<QSslCertificate> authorities = Certificates(files.caFile);
    if (authorities.isEmpty()) {
      setup.problem = "the CA file " + files.caFile + " holds no PEM certificate";
      return setup;
    }
    // Replaces the default authorities: with a CA file set, only its certificates vouch for the
    // host.
    setup.configuration.setCaCertificates(authorities);
  }
  // Neither file named is a valid setup: no client certificate is offered.
  if (files.certFile.empty() && files.keyFile.empty()) return setup;
  if (files.certFile.empty()) {
    setup.problem = "the key file " + files.keyFile + " has no certificate file beside it";
    return setup;
  }
  const QList<QSslCertificate> own = Certificates(files.certFile);
  if (own.isEmpty()) {
    setup.problem = "the certificate file " + files.certFile + " holds no PEM certificate";
    return setup;
  }
  if (files.keyFile.empty()) {
    setup.problem = "the certificate file " + files.certFile + " has no key file beside it";
    return setup;
  }
  setup.problem = SpamdKeyFileProblem(files.keyFile);
  if (!setup.problem.empty()) return setup;
  QFile keyFile(QFile::decodeName(files.keyFile.c_str()));
  // A file that cannot be opened yields a null key too and ends in the same text.
  const QSslKey key = keyFile.open(QIODevice::ReadOnly) ? PrivateKey(keyFile.readAll()) : QSslKey();
  if (key.isNull()) {
    setup.problem = "the key file " + files.keyFile + " holds no PEM private key without a passphrase";
    return setup;
  }
  // Set only after every check has passed, so a setup with a problem never carries half a client
  // identity.
  setup.configuration.setLocalCertificateChain(own);
  setup.configuration.setPrivateKey(key);
  return setup;
}

}  // namespace norvane
