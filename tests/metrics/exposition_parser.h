#pragma once

#include <map>
#include <string>

namespace norvane::test {

// Reads the Prometheus text format strictly: HELP and TYPE once per family and before its
// samples, the samples of a family together, names, labels and values well formed, a histogram's
// buckets rising to +Inf which equals its _count. Returns each sample ("name{labels}") with its
// value; a fault in the text is raised as std::runtime_error naming the line.
std::map<std::string, double> ParseExposition(const std::string& text);

}  // namespace norvane::test
