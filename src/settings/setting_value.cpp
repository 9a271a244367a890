/*
 * Carries one setting between the record and its text in the file; std::visit on the row's field
 * picks the handling for a string, a choice or a number. TakeValue goes from text to field by way
 * of NumberOf, and ValueText goes back using the same choice texts, so a loaded choice is saved
 * under the word it was read from. ValuePasses then judges what the record holds. Unreadable input
 * travels as kNotANumber or kUnknownChoice, which ValueText declines to write.
 */
#include "settings/setting_value.h"

#include <charconv>
#include <string_view>
#include <type_traits>

namespace norvane {
namespace {

// Decimal with an optional sign, or "0x"/"0X" and hexadecimal digits, within a signed 32-bit
// integer; nothing for anything else (an empty text too).
std::optional<int32_t> ParseInteger(std::string_view text) {
  int64_t value = 0;
  std::from_chars_result result{};
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint64_t unsignedValue = 0;
    text.remove_prefix(2);
    result = std::from_chars(text.data(), text.data() + text.size(), unsignedValue, 16);
    // 0x7FFFFFFF is the largest accepted; 0x80000000 is refused here rather than wrapped to a
    // negative number.
    if (unsignedValue > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
    value = static_cast<int64_t>(unsignedValue);
  } else {
    // from_chars takes a minus but no plus, so "+5" loses its sign here, while "+-5" keeps it and
    // is refused below.
    if (text.size() > 1 && text[0] == '+' && text[1] >= '0' && text[1] <= '9') text.remove_prefix(1);
    result = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  }
  // The end pointer must reach the end of the text, so "12abc" is refused instead of reading as
  // 12.
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

// The match is exact, case included: "Maildir" names no layout.
std::optional<int32_t> ChoiceValue(const SettingRow& row, const std::string& text) {
  for (const ChoiceText& choice : row.choices)
    if (text == choice.text) return choice.value;
  return std::nullopt;
}

const char* ChoiceTextOf(const SettingRow& row, int32_t value) {
  for (const ChoiceText& choice : row.choices)
    if (value == choice.value) return choice.text;
  return nullptr;
}

// The base directories end in '/', so an empty default text gives the directory itself, as
// MoveDir's row does with TempDir.
std::string DefaultText(const SettingRow& row, const RuntimePaths& paths) {
  switch (row.defaultBase) {
    case DefaultBase::AppDir:
      return paths.AppDir + row.defaultText;
    case DefaultBase::LogDir:
      return paths.LogDirectory() + row.defaultText;
    case DefaultBase::TempDir:
      return paths.TempDir + row.defaultText;
    case DefaultBase::None:
      break;
  }
  return row.defaultText;
}

// The number a text reads as: a choice by its texts, anything else as an integer.
std::optional<int32_t> NumberOf(const SettingRow& row, const std::string& text) {
  return row.choices.empty() ? ParseInteger(text) : ChoiceValue(row, text);
}

}  // namespace

std::optional<std::string> ValueText(const SettingRow& row, const TIniRec& rec) {
  return std::visit(
      [&](auto member) -> std::optional<std::string> {
        const auto& value = rec.*member;
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::string>) {
          return value;
        } else if (!row.choices.empty()) {
          const char* text = ChoiceTextOf(row, value);
          return text ? std::optional<std::string>(text) : std::nullopt;
        } else {
          return value == kNotANumber ? std::nullopt : std::optional<std::string>(std::to_string(value));
        }
      },
      row.field);
}

void TakeValue(const SettingRow& row, const std::optional<std::string>& text, const RuntimePaths& paths, TIniRec& rec) {
  const std::string fallback = DefaultText(row, paths);
  std::visit(
      [&](auto member) {
        using Type = std::remove_cvref_t<decltype(rec.*member)>;
        if constexpr (std::is_same_v<Type, std::string>) {
          rec.*member = text.value_or(fallback);
        } else {
          const int32_t unreadable = row.choices.empty() ? kNotANumber : kUnknownChoice;
          std::optional<int32_t> value = NumberOf(row, text.value_or(fallback));
          // FormTop = "abc" gets its second try here and becomes 0; a row without TakesDefault
          // keeps the unreadable value.
          if (!value && row.malformed == Malformed::TakesDefault) value = NumberOf(row, fallback);
          rec.*member = static_cast<Type>(value.value_or(unreadable));
        }
      },
      row.field);
}

bool ValuePasses(const SettingRow& row, const TIniRec& rec) {
  const bool inRange = std::visit(
      [&](auto member) {
        const auto& value = rec.*member;
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::string>) {
          // A line of the file cannot hold it: the save would refuse what the check let in.
          return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
        } else if (!row.choices.empty()) {
          return ChoiceTextOf(row, value) != nullptr;
        } else {
          return value >= row.lowest && value <= row.highest;
        }
      },
      row.field);
  // The test gets the whole record because one key's validity can depend on another's, and it runs
  // only once the value itself is in range.
  return inRange && (!row.passes || row.passes(rec));
}

}  // namespace norvane
