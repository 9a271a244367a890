/*
 * Makes short-lived keys and certificates with the openssl program: two self-signed CAs, and a
 * server and a client certificate signed by the first. Each step reads files that earlier ones
 * left in dir_, so the order in the constructor matters. The first failure stays in error_ and
 * turns later run() calls into no-ops.
 */
#include "testsupport/test_certificates.h"

#include <sys/stat.h>

#include <QFile>
#include <QProcess>

#include "testsupport/testsupport.h"

namespace norvane::test {

namespace {
constexpr const char* kOpenssl = "/usr/bin/openssl";
}  // namespace

bool HaveOpenssl() { return FileExists(kOpenssl); }

bool TestCertificates::run(const QStringList& arguments) {
  if (!error_.empty()) return false;
  QProcess openssl;
  openssl.setWorkingDirectory(dir_.path());
  // openssl reports problems on stderr; merging puts them into the error text.
  openssl.setProcessChannelMode(QProcess::MergedChannels);
  openssl.start(kOpenssl, arguments);
  if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
    error_ = "openssl " + arguments.join(' ').toStdString() + ": " + openssl.readAll().toStdString();
    return false;
  }
  return true;
}

TestCertificates::TestCertificates() {
  const auto selfSigned = [this](const QString& name, const QString& subject) {
    run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", subject, "-keyout", name + ".key",
         "-out", name + ".pem", "-addext", "basicConstraints=critical,CA:TRUE"});
  };
  // A leaf signed by the first CA, with the extensions a verifier asks for.
  const auto signedLeaf = [this](const QString& name, const QString& extensions) {
    QFile ext(dir_.filePath(name + ".ext"));
    if (!ext.open(QIODevice::WriteOnly) || ext.write(extensions.toUtf8()) < 0)
      error_ = "cannot write " + name.toStdString() + ".ext";
    // Closing flushes the extensions to disk before openssl reads them.
    ext.close();
    run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name, "-keyout", name + ".key", "-out",
         name + ".csr"});
    run({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2",
         "-extfile", name + ".ext", "-out", name + ".pem"});
  };
  selfSigned("ca", "/CN=Norvane test CA");
  // Signs nothing here, so neither leaf verifies against it.
  selfSigned("other-ca", "/CN=Norvane other CA");
  signedLeaf("server", "subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n");
  signedLeaf("client", "extendedKeyUsage=clientAuth\n");
  if (!error_.empty()) return;
  // spamd serves as "nobody": it must reach its own files, never the client's key.
  ::chmod(dir_.path().toLocal8Bit().constData(), 0755);
  for (const char* name : {"ca.pem", "server.pem", "server.key"}) ::chmod(file(name).c_str(), 0644);
  ::chmod(clientKeyFile().c_str(), 0600);
}

}  // namespace norvane::test
