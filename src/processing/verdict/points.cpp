#include "processing/verdict/points.h"

#include <charconv>
#include <system_error>

namespace norvane {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Advances over a run of digits; false when there is none.
bool SkipDigits(std::string_view text, size_t& pos) {
  const size_t start = pos;
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
  return pos > start;
}

void SkipSign(std::string_view text, size_t& pos) {
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
}
}  // namespace

std::optional<float> ParsePoints(std::string_view text) {
  size_t pos = text.find_first_not_of(' ');
  if (pos == std::string_view::npos) return std::nullopt;
  // from_chars takes no '+', so the number handed to it starts after a plus sign.
  const size_t numberStart = text[pos] == '+' ? pos + 1 : pos;
  SkipSign(text, pos);
  if (!SkipDigits(text, pos)) return std::nullopt;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    if (!SkipDigits(text, pos)) return std::nullopt;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    SkipSign(text, pos);
    if (!SkipDigits(text, pos)) return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  float value = 0;
  const char* first = text.data() + numberStart;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

}  // namespace norvane
