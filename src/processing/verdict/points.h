#pragma once

// The points of a verdict: the number SpamAssassin writes after "hits=".

#include <optional>
#include <string_view>

namespace norvane {

// Reads text as a 32-bit float, always with '.' as the decimal point whatever the locale: leading
// blanks, an optional sign, digits, optionally '.' and digits, optionally an exponent after 'E' or 'e'
// (optional sign, digits), and nothing after. Empty text, any other character or a value outside the
// float range gives no value. Any thread.
std::optional<float> ParsePoints(std::string_view text);

}  // namespace norvane
