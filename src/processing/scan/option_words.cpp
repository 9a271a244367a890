#include "processing/scan/option_words.h"

namespace norvane {

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Inside double quotes a backslash escapes only these; before anything else it stays.
bool EscapableInDoubleQuotes(char c) { return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n'; }

}  // namespace

std::vector<std::string> SplitOptionWords(const std::string& options) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;  // a quoted empty text ('' or "") is a word too
  const size_t n = options.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = options[i];
    if (IsSeparator(c)) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    if (c == '\\') {
      if (i + 1 < n && options[i + 1] == '\n') {  // backslash-newline joins lines
        ++i;
        continue;
      }
      inWord = true;
      word += i + 1 < n ? options[++i] : c;  // a trailing backslash escapes nothing
      continue;
    }
    inWord = true;
    if (c == '\'') {
      const size_t end = options.find('\'', i + 1);
      const size_t stop = end == std::string::npos ? n : end;
      word.append(options, i + 1, stop - i - 1);
      i = stop;
    } else if (c == '"') {
      for (++i; i < n && options[i] != '"'; ++i) {
        if (options[i] == '\\' && i + 1 < n && EscapableInDoubleQuotes(options[i + 1])) {
          if (options[++i] != '\n') word += options[i];
        } else {
          word += options[i];
        }
      }
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace norvane
