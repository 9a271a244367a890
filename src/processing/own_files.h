#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace norvane {

// The result text of a spam action that the ledger refused: nothing was changed.
inline constexpr const char* kLedgerRefused = "Message ledger cannot be written; the message is left as it was.";

// The files that the spam action in hand leaves (the marked or moved copy), so that the engine
// can enter them in the ledger as Norvane's own and never queue them; and the ledger's say before
// the action changes the store: an action asks claim() with its complete copy's status before the
// copy gets a name (nullptr before a deletion), and when refused leaves everything as it was and
// returns kLedgerRefused. Main thread.
class OwnFiles {
 public:
  // True when the row that knows what the action leaves is written.
  using Claim = std::function<bool(const struct stat* left)>;

  // For the action about to run; none: every claim is granted.
  void setClaim(Claim claim) {
    claim_ = std::move(claim);
    refused_ = false;
  }
  bool claim(const struct stat* left) {
    refused_ = claim_ && !claim_(left);
    return !refused_;
  }
  // The last claim was refused: the action changed nothing.
  bool refused() const { return refused_; }

  void add(std::string path) { created_.push_back(std::move(path)); }
  // What was added since the last call.
  std::vector<std::string> take() { return std::exchange(created_, {}); }

 private:
  Claim claim_;
  bool refused_ = false;
  std::vector<std::string> created_;
};

// A claim through the action's own files, when it has them.
inline bool Claim(OwnFiles* ownFiles, const struct stat* left) { return !ownFiles || ownFiles->claim(left); }

}  // namespace norvane
