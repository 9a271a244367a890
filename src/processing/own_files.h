#pragma once

#include <string>
#include <utility>
#include <vector>

namespace norvane {

// The files that the spam action in hand created (the moved copy), so that the engine can
// enter them in the ledger as Norvane's own and never queue them. Main thread.
class OwnFiles {
 public:
  void add(std::string path) { created_.push_back(std::move(path)); }
  // What was added since the last call.
  std::vector<std::string> take() { return std::exchange(created_, {}); }

 private:
  std::vector<std::string> created_;
};

}  // namespace norvane
