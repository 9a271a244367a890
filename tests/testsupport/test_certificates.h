#pragma once

// Certificates made by openssl for a test: two CAs, a server certificate for "localhost"
// signed by the first, and a client certificate signed by it too.

#include <QTemporaryDir>
#include <string>

namespace norvane::test {

// True where the openssl program is installed (tests that need it skip otherwise).
bool HaveOpenssl();

class TestCertificates {
 public:
  TestCertificates();  // makes every file; error() says why not

  const std::string& error() const { return error_; }
  std::string caFile() const { return file("ca.pem"); }
  std::string otherCaFile() const { return file("other-ca.pem"); }
  std::string serverCertFile() const { return file("server.pem"); }  // for the DNS name localhost only
  std::string serverKeyFile() const { return file("server.key"); }
  std::string clientCertFile() const { return file("client.pem"); }
  std::string clientKeyFile() const { return file("client.key"); }  // mode 0600

 private:
  std::string file(const char* name) const { return dir_.filePath(name).toStdString(); }
  bool run(const QStringList& arguments);

  QTemporaryDir dir_;
  std::string error_;
};

}  // namespace norvane::test
