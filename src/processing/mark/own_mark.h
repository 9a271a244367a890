#pragma once

// Norvane's own mark on the spam it marked or moved: a first header line
// "X-Norvane-Marked: <installation>; <seal>", the seal an HMAC-SHA256 of the rest of the message
// under this installation's secret key. A message whose line verifies was marked or moved here
// before and is never handled again, whatever the ledger knows; a line copied onto another
// message, or made by another installation, does not verify.

#include <QByteArray>
#include <optional>
#include <string>

namespace norvane {

inline constexpr const char* kOwnMarkHeader = "X-Norvane-Marked";
inline constexpr const char* kLeftAloneAsOwn = "Marked or moved by Norvane before; left alone.";

class OwnMark {
 public:
  // The key of keyFile (32 random bytes, mode 0600), made when missing. A key that can be neither
  // read nor made is replaced by one for this run only, and trouble() says why. Main thread.
  explicit OwnMark(const std::string& keyFile);
  // For tests: a given key.
  explicit OwnMark(QByteArray key);

  const std::string& trouble() const { return trouble_; }
  // The first 16 hex digits of the key's SHA-256: names the installation, reveals nothing.
  const std::string& installation() const { return installation_; }

  // True when the message in fd (read with pread: the descriptor's offset stays) begins with a
  // line of this installation whose seal fits the rest. A read error counts as not marked. Any thread.
  bool carries(int fd) const;
  // Puts the mark line in front of the file at path (a private output file): written beside it
  // and renamed over it. False with reason (when given) on failure; the file is then as it was.
  bool stamp(const std::string& path, std::string* reason) const;

 private:
  // The seal of what fd holds from offset on; none on a read error.
  std::optional<QByteArray> sealFrom(int fd, off_t offset) const;

  QByteArray key_;
  std::string installation_;
  std::string trouble_;
};

}  // namespace norvane
