#pragma once

// Every key of norvane.ini, declared once: its section, its field, its default, the values
// it may hold, how a text that cannot be read is taken, and the check's item. Loading,
// saving, the settings check, the form's bounds and the documentation test all read it.

#include <cstdint>
#include <limits>
#include <span>
#include <variant>

#include "settings/ini_rec.h"

namespace norvane {

// Where a default that depends on the home starts; its text follows.
enum class DefaultBase { None, AppDir, LogDir, TempDir };

// Which save writes the key: the settings pages' Apply, or the window at Exit.
enum class SettingGroup { Saved, FormPosition, FormColumns };

// A text in the file that cannot be read as the key's type: the key's default takes its
// place (the window's own memory), or the key loads as unreadable and the check refuses it.
enum class Malformed { TakesDefault, Refused };

struct ChoiceText {
  const char* text;  // as the file holds it, letter case counts
  int32_t value;
};

using SettingField =
    std::variant<std::string TIniRec::*, int32_t TIniRec::*, TStoreLayout TIniRec::*, TSpamAction TIniRec::*>;

struct SettingRow {
  const char* section;
  const char* key;
  SettingField field;
  SettingGroup group;
  const char* defaultText;  // as the file would hold it, after the base's path
  DefaultBase defaultBase = DefaultBase::None;
  // Numbers and switches: the range the check allows and the form offers.
  int32_t lowest = std::numeric_limits<int32_t>::min();
  int32_t highest = std::numeric_limits<int32_t>::max();
  std::span<const ChoiceText> choices = {};  // a choice's texts; empty for others
  Malformed malformed = Malformed::Refused;
  const char* problem = nullptr;  // the check's item, "- Spam action"; none: never refused
  // A test beyond the range (a path that must exist, a grammar, a dependency on another key).
  bool (*passes)(const TIniRec&) = nullptr;
};

// Every row, in the order of the file and of the check's items. Any thread.
std::span<const SettingRow> SettingsTable();

// The row of a number field, for its range. Raises std::logic_error for a field without
// a row (a mistake in the code, never in the file). Any thread.
const SettingRow& RowOf(int32_t TIniRec::*field);

}  // namespace norvane
