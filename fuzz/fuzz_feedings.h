#pragma once

// The ways a reader of a stream can be handed the same bytes: at once, one byte at a time, and in
// two pieces cut where the first byte says. A sound reader ends the same way for each.

#include <string_view>
#include <vector>

namespace norvane::fuzz {

using Pieces = std::vector<std::string_view>;

inline std::vector<Pieces> Feedings(std::string_view bytes) {
  Pieces whole{bytes};
  Pieces single;
  for (size_t i = 0; i < bytes.size(); ++i) single.push_back(bytes.substr(i, 1));
  const size_t cut = bytes.empty() ? 0 : static_cast<unsigned char>(bytes.front()) * bytes.size() / 256;
  Pieces halves{bytes.substr(0, cut), bytes.substr(cut)};
  return {whole, single, halves};
}

}  // namespace norvane::fuzz
