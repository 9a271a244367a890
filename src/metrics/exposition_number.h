#pragma once

#include <string>

namespace norvane {

// A number as Prometheus' own clients write it (Go's shortest form, 'g' with the exponent from
// 1e-05 and 1e+06 on): 0.1, 2.5, 120, 1.7731008001e+09, +Inf, NaN. Reads back as the same
// double. Cannot fail; any thread.
std::string ExpositionNumber(double value);

}  // namespace norvane
