#include "exposition_parser.h"

#include <cmath>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace norvane::test {

namespace {
const std::regex kComment(R"re(# (HELP|TYPE) ([a-zA-Z_:][a-zA-Z0-9_:]*) (.*))re");
const std::regex kSample(
    R"re(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{([a-zA-Z_][a-zA-Z0-9_]*="([^"\\\n]|\\[\\"n])*")(,[a-zA-Z_][a-zA-Z0-9_]*="([^"\\\n]|\\[\\"n])*")*\})? ([-+]?([0-9.]+([eE][-+]?[0-9]+)?|Inf|NaN)))re");
const std::regex kType("counter|gauge|histogram|summary|untyped");
const std::regex kLe(R"re(\{le="([^"]*)"\})re");

[[noreturn]] void Fault(const std::string& line, const std::string& why) {
  throw std::runtime_error(why + ": \"" + line + "\"");
}

std::string FamilyOf(const std::string& name, const std::map<std::string, std::string>& types) {
  for (const char* suffix : {"_bucket", "_sum", "_count"}) {
    const std::string s = suffix;
    if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
      const std::string base = name.substr(0, name.size() - s.size());
      const auto type = types.find(base);
      if (type != types.end() && type->second == "histogram") return base;
    }
  }
  return name;
}
}  // namespace

std::map<std::string, double> ParseExposition(const std::string& text) {
  if (text.empty() || text.back() != '\n') throw std::runtime_error("the text does not end with a line break");
  std::map<std::string, double> samples;
  std::map<std::string, std::string> types;
  std::set<std::string> helped, finished;
  std::string current;  // the family whose samples come now
  double lastLe = -1, lastBucket = -1;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, kComment)) {
      const std::string name = m[2];
      if (m[1] == "HELP" && !helped.insert(name).second) Fault(line, "HELP twice");
      if (m[1] == "TYPE") {
        if (types.count(name) || samples.count(name)) Fault(line, "TYPE twice or after samples");
        if (!std::regex_match(m[3].str(), kType)) Fault(line, "unknown type");
        types[name] = m[3];
      }
      continue;
    }
    if (!std::regex_match(line, m, kSample)) Fault(line, "not a sample");
    const std::string name = m[1], family = FamilyOf(name, types);
    if (!types.count(family)) Fault(line, "sample before its TYPE");
    if (family != current) {
      if (finished.count(family)) Fault(line, "samples of a family apart");
      if (!current.empty()) finished.insert(current);
      current = family;
      lastLe = lastBucket = -1;
    }
    const std::string key = name + m[2].str();
    const double value = std::stod(m[7]);
    if (!samples.emplace(key, value).second) Fault(line, "sample twice");
    if (types[family] == "counter" && value < 0) Fault(line, "negative counter");
    if (name == family + "_bucket" && types[family] == "histogram") {
      std::smatch le;
      const std::string labels = m[2];
      if (!std::regex_match(labels, le, kLe)) Fault(line, "bucket without le alone");
      const double bound = le[1] == "+Inf" ? HUGE_VAL : std::stod(le[1]);
      if (bound <= lastLe || value < lastBucket) Fault(line, "buckets do not rise");
      lastLe = bound;
      lastBucket = value;
    }
    if (name == family + "_count" && types[family] == "histogram") {
      const auto inf = samples.find(family + "_bucket{le=\"+Inf\"}");
      if (inf == samples.end() || inf->second != value) Fault(line, "_count is not the +Inf bucket");
    }
  }
  return samples;
}

}  // namespace norvane::test
