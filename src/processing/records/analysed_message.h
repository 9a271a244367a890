#pragma once

#include <string>

namespace norvane {

// What the analysis tells the records about one message; every text may be empty.
struct AnalysedMessage {
  std::string MessagePath;
  std::string Points;
  std::string Result;
  std::string From;
  std::string To;
  std::string Subject;
  std::string User{};  // whose mail it is by UserFromPath; empty: nobody's
};

}  // namespace norvane
