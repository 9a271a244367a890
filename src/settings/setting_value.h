#pragma once

// A settings table row's value in the record and its text in the file.

#include <optional>
#include <string>

#include "settings/runtime_paths.h"
#include "settings/settings_table.h"

namespace norvane {

// The value as the file holds it; nothing for a value loaded as unreadable (kNotANumber,
// an unknown choice): a save then leaves the file's text as it was. Any thread.
std::optional<std::string> ValueText(const SettingRow& row, const TIniRec& rec);

// Takes the file's text into the record: nothing (the key is missing) gives the default;
// a text that cannot be read gives the default or the unreadable value, as the row says.
// Any thread.
void TakeValue(const SettingRow& row, const std::optional<std::string>& text, const RuntimePaths& paths, TIniRec& rec);

// True when the value is within its row's range or choices and passes its test. Any thread.
bool ValuePasses(const SettingRow& row, const TIniRec& rec);

}  // namespace norvane
