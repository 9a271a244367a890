// The option-word splitter on any text: its words never hold more bytes than the text, and the
// words quoted back the way a shell would take them split into the same words again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "processing/scan/option_words.h"

namespace {

// Every word in single quotes, a single quote inside written as '\''.
std::string Quoted(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += '\'';
    for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    text += '\'';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> words = norvane::SplitOptionWords(text);
  size_t bytes = 0;
  for (const std::string& word : words) bytes += word.size();
  FUZZ_CHECK(bytes <= text.size());
  FUZZ_CHECK(norvane::SplitOptionWords(Quoted(words)) == words);
  return 0;
}
