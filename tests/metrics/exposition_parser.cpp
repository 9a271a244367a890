/*
 * Reads a metrics page in one pass and returns its samples, or throws at the first fault. Comment
 * lines fill a table of types, and sample lines are looked up in it, which is why a TYPE must come
 * before its samples. FamilyOf ties a histogram's suffixed samples to the declared name, and the
 * bucket state starts afresh whenever the family changes.
 */
#include "exposition_parser.h"

#include <QRegularExpression>
#include <cmath>
#include <set>
#include <sstream>
#include <stdexcept>

namespace norvane::test {

namespace {
// Each pattern matches a whole line or value.
QRegularExpression Whole(const char* pattern) { return QRegularExpression(QRegularExpression::anchoredPattern(pattern)); }

// Groups are the keyword, the name and the rest. Blank lines and other comments match neither this
// nor kSample and are refused as "not a sample".
const QRegularExpression kComment = Whole(R"re(# (HELP|TYPE) ([a-zA-Z_:][a-zA-Z0-9_:]*) (.*))re");
// ParseExposition reads group 1 as the name, 2 as the labels with their braces and 7 as the value,
// so another capturing group would shift these numbers. A time stamp after the value is not
// accepted.
const QRegularExpression kSample = Whole(
    R"re(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{([a-zA-Z_][a-zA-Z0-9_]*="([^"\\\n]|\\[\\"n])*")(,[a-zA-Z_][a-zA-Z0-9_]*="([^"\\\n]|\\[\\"n])*")*\})? ([-+]?([0-9.]+([eE][-+]?[0-9]+)?|Inf|NaN)))re");
const QRegularExpression kType = Whole("counter|gauge|histogram|summary|untyped");
const QRegularExpression kLe = Whole(R"re(\{le="([^"]*)"\})re");

// Group n of a match, as the rest of the parser handles text.
std::string Group(const QRegularExpressionMatch& m, int n) { return m.captured(n).toStdString(); }

[[noreturn]] void Fault(const std::string& line, const std::string& why) {
  throw std::runtime_error(why + ": \"" + line + "\"");
}

std::string FamilyOf(const std::string& name, const std::map<std::string, std::string>& types) {
  for (const char* suffix : {"_bucket", "_sum", "_count"}) {
    const std::string s = suffix;
    // The suffix is cut only if the base is a declared histogram: h_count belongs to h then, but a
    // counter named a_count remains its own family.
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
  // Tested up front because getline would return an unterminated last line like any other.
  if (text.empty() || text.back() != '\n') throw std::runtime_error("the text does not end with a line break");
  std::map<std::string, double> samples;
  std::map<std::string, std::string> types;
  std::set<std::string> helped, finished;
  std::string current;  // the family whose samples come now
  double lastLe = -1, lastBucket = -1;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const QString text = QString::fromStdString(line);
    if (const QRegularExpressionMatch m = kComment.match(text); m.hasMatch()) {
      const std::string name = Group(m, 2), kind = Group(m, 1), rest = Group(m, 3);
      if (kind == "HELP" && !helped.insert(name).second) Fault(line, "HELP twice");
      if (kind == "TYPE") {
        if (types.count(name) || samples.count(name)) Fault(line, "TYPE twice or after samples");
        if (!kType.match(QString::fromStdString(rest)).hasMatch()) Fault(line, "unknown type");
        types[name] = rest;
      }
      continue;
    }
    const QRegularExpressionMatch m = kSample.match(text);
    if (!m.hasMatch()) Fault(line, "not a sample");
    const std::string name = Group(m, 1), family = FamilyOf(name, types);
    if (!types.count(family)) Fault(line, "sample before its TYPE");
    // For samples in the order a, b, a, the change to b puts a in finished, and the third line
    // then faults.
    if (family != current) {
      if (finished.count(family)) Fault(line, "samples of a family apart");
      if (!current.empty()) finished.insert(current);
      current = family;
      lastLe = lastBucket = -1;
    }
    // Labels stay as written, so the key is the exact sample text that tests look up.
    const std::string key = name + Group(m, 2);
    const double value = std::stod(Group(m, 7));
    if (!samples.emplace(key, value).second) Fault(line, "sample twice");
    if (types[family] == "counter" && value < 0) Fault(line, "negative counter");
    if (name == family + "_bucket" && types[family] == "histogram") {
      const QRegularExpressionMatch le = kLe.match(m.captured(2));
      if (!le.hasMatch()) Fault(line, "bucket without le alone");
      const std::string leText = Group(le, 1);
      // HUGE_VAL is above every finite bound, so +Inf can only come last.
      const double bound = leText == "+Inf" ? HUGE_VAL : std::stod(leText);
      // Bounds must rise strictly, but equal counts are fine, as an empty bucket adds nothing.
      // Counts of 2 and then 1 fault.
      if (bound <= lastLe || value < lastBucket) Fault(line, "buckets do not rise");
      lastLe = bound;
      lastBucket = value;
    }
    if (name == family + "_count" && types[family] == "histogram") {
      // The +Inf bucket must already have been read, so _count has to follow the buckets.
      const auto inf = samples.find(family + "_bucket{le=\"+Inf\"}");
      if (inf == samples.end() || inf->second != value) Fault(line, "_count is not the +Inf bucket");
    }
  }
  return samples;
}

}  // namespace norvane::test
