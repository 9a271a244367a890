#include "metrics/exposition_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace norvane {

std::string ExpositionNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[64];
  // The shortest digits that read back as the value; their exponent decides the form as Go's does.
  const auto scientific = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  const char* e = std::char_traits<char>::find(text, static_cast<size_t>(scientific.ptr - text), 'e');
  const int exponent = std::atoi(e + 1);
  if (exponent < -4 || exponent >= 6) return std::string(text, scientific.ptr);
  const auto fixed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, fixed.ptr);
}

}  // namespace norvane
