#pragma once

#include <functional>
#include <string>

#include "processing/learning/move_rule.h"
#include "tools/unique_fd.h"

namespace norvane {

// Teaches SpamAssassin one message as spam or ham, for the user whose mail it is (empty: nobody's;
// a learner whose scans judge everyone alike learns for everyone). Main thread; learn() returns at
// once and done runs later on the main thread, never inside learn(): with an empty text when it
// was learned, else what went wrong. learn() raises NorvaneError when the learner cannot be
// started at all.
class Learner {
 public:
  using Done = std::function<void(const std::string& failure)>;
  virtual ~Learner() = default;
  // message: an open descriptor of a regular file, read from its start.
  virtual void learn(UniqueFd message, Lesson lesson, const std::string& user, Done done) = 0;
};

}  // namespace norvane
