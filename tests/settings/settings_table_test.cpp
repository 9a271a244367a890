/*
 * Checks the settings table row by row, and then through a whole load from an ini file. The row
 * tests feed TakeValue, which puts a text or, for std::nullopt, the row's default into a TIniRec;
 * ValueText then reads the field back and ValuePasses judges it. The number test writes an ini
 * file in a temporary home and lets LoadSettings read it, so number syntax is checked along the
 * path a real file takes.
 */
#include "settings/settings_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "settings/setting_value.h"
#include "settings/settings_store.h"
#include "testsupport/testsupport.h"

namespace norvane {
namespace {

RuntimePaths SomeHome() {
  RuntimePaths paths;
  paths.AppDir = "/home/n/";
  paths.LogDir = "/var/log/n/";
  paths.TempDir = "/var/tmp/";
  return paths;
}

// What a row of the table must hold for loading, saving and the check to work.
TEST(SettingsTable, EveryRowIsWhole) {
  std::set<std::string> keys;
  for (const SettingRow& row : SettingsTable()) {
    SCOPED_TRACE(row.key);
    std::string lower = row.key;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(keys.insert(lower).second) << "the file's keys match without letter case";
    EXPECT_EQ(row.group == SettingGroup::Saved, row.section != std::string("form"));

    TIniRec rec;
    TakeValue(row, std::nullopt, SomeHome(), rec);
    const std::optional<std::string> text = ValueText(row, rec);
    ASSERT_TRUE(text) << "the default must be readable";
    // A default with a base is built from the runtime paths, so only a row without one must read
    // back as its bare default text.
    if (row.defaultBase == DefaultBase::None) {
      EXPECT_EQ(*text, row.defaultText);
    }
    if (!row.passes) {
      EXPECT_TRUE(ValuePasses(row, rec)) << "the default within its range";
    }

    // A string field can take "not a value" as it stands, so the refusal is tried on the other
    // types alone.
    if (row.malformed == Malformed::Refused && !std::holds_alternative<std::string TIniRec::*>(row.field)) {
      EXPECT_NE(row.problem, nullptr) << "a refused text needs the check's item";
      TakeValue(row, "not a value", SomeHome(), rec);
      EXPECT_FALSE(ValuePasses(row, rec)) << "what cannot be read is refused";
      EXPECT_EQ(ValueText(row, rec), std::nullopt) << "... and never saved";
    }
  }
}

TEST(SettingsTable, DefaultsThatDependOnTheHome) {
  TIniRec rec;
  for (const SettingRow& row : SettingsTable()) TakeValue(row, std::nullopt, SomeHome(), rec);
  EXPECT_EQ(rec.LogFile, "/var/log/n/norvane.log");
  EXPECT_EQ(rec.UserPrefs, "/home/n/user_prefs.txt");
  EXPECT_EQ(rec.MoveDir, "/var/tmp/");
  RuntimePaths logsAtHome = SomeHome();
  logsAtHome.LogDir.clear();
  // The same record is filled again, so the new default must replace the earlier one: with no log
  // directory, the log file moves to the application directory.
  for (const SettingRow& row : SettingsTable()) TakeValue(row, std::nullopt, logsAtHome, rec);
  EXPECT_EQ(rec.LogFile, "/home/n/norvane.log");
}

TEST(SettingsTable, NumbersAreDecimalOrHexadecimalWithinThirtyTwoBits) {
  const struct {
    const char* text;
    int32_t expected;  // kNotANumber: cannot be read
  } numbers[] = {
      {"512", 512},
      {"0x200", 512},
      {"0X1f", 31},
      {"-5", -5},
      {"+5", 5},
      {"007", 7},
      {" 12 ", 12},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"0x7FFFFFFF", 2147483647},
      {"", kNotANumber},
      {"yes", kNotANumber},
      {"1.5", kNotANumber},
      {"12abc", kNotANumber},
      {"0x", kNotANumber},
      {"0xg", kNotANumber},
      {"0x0x1", kNotANumber},
      {"-0x10", kNotANumber},
      {"+-5", kNotANumber},
      {"- 5", kNotANumber},
      {"2147483648", kNotANumber},
      {"-2147483649", kNotANumber},
      {"0x80000000", kNotANumber},
      {"99999999999999999999999", kNotANumber},
  };
  for (const auto& c : numbers) {
    // A fresh home for each text keeps the cases apart. Both 2147483648 and 0x80000000 are 2^31,
    // one above the int32_t maximum; the hexadecimal form is refused too, not wrapped to
    // -2147483648.
    test::TempHome home;
    home.write("norvane.ini", std::string("[settings]\nMaxMessageSize=") + c.text + "\n");
    RuntimePaths paths;
    paths.AppDir = home.path() + "/";
    TIniRec rec;
    LoadSettings(rec, paths);
    EXPECT_EQ(rec.MaxMessageSize, c.expected) << c.text;
  }
}

}  // namespace
}  // namespace norvane
