// Numbers in the text format as Prometheus' own Go clients write them, and reading back exactly.
#include "metrics/exposition_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace norvane {
namespace {

TEST(ExpositionNumber, WritesGoShortestFormThatReadsBackTheSameDouble) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},           // the bucket bound that %.17g wrote as 0.10000000000000001
      {0.25, "0.25"},
      {1, "1"},
      {120, "120"},
      {0, "0"},
      {-2.5, "-2.5"},
      {0.0001, "0.0001"},     // the smallest exponent written out in full
      {0.00001, "1e-05"},
      {123456, "123456"},     // the largest
      {1e6, "1e+06"},
      {1.5e-7, "1.5e-07"},
      {1773100800.123, "1.773100800123e+09"},  // a time stamp in seconds
      {0.1 + 0.2, "0.30000000000000004"},      // only as many digits as the double needs
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    const std::string text = ExpositionNumber(c.value);
    EXPECT_EQ(text, c.text) << c.value;
    if (std::isfinite(c.value)) {
      EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
    }
  }
}

}  // namespace
}  // namespace norvane
