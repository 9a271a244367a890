// The INI reader and writer on any settings file. The input is the value to write, a line end, then
// the file. A value written reads back as written (cut to the longest value), in memory and after
// Save; the values of other keys stay as they were; a value that cannot stay on one line is refused
// and changes nothing.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "settings/ini_file.h"
#include "settings/setting_value.h"
#include "tools/norvane_error.h"
#include "tools/whole_file.h"

namespace {

using norvane::IniFile;

constexpr size_t kMaxValueLength = 2047;

// A directory of its own for the run, on a memory file system where there is one (Save flushes).
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/norvane-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    path_ = pattern;
  }
  ~ScratchDirectory() { std::filesystem::remove_all(path_); }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Keys that writing the two others must leave as they are.
struct Probe {
  const char* section;
  const char* key;
};
constexpr Probe kOthers[] = {{"Settings", "Name"}, {"Other", "Key"}, {"Other", "Name"}};
constexpr Probe kWritten = {"Settings", "Key"};
constexpr Probe kNumber = {"Other", "Number"};

struct Values {
  std::optional<std::string> others[std::size(kOthers)];
  bool operator==(const Values&) const = default;
};

Values Read(const IniFile& ini) {
  Values values;
  for (size_t i = 0; i < std::size(kOthers); ++i) values.others[i] = ini.ReadValue(kOthers[i].section, kOthers[i].key);
  return values;
}

// A number drawn from the value's bytes, so that any 32-bit number, the extremes too, can come up.
int32_t NumberFrom(std::string_view value) {
  uint32_t number = 0;
  for (const char c : value) number = number * 31 + static_cast<unsigned char>(c);
  const auto result = static_cast<int32_t>(number);
  return result == norvane::kNotANumber ? result + 1 : result;  // that one stands for a text unread
}

// A number key as loading takes it: the table's integer grammar on the file's text.
const norvane::SettingRow& NumberRow() { return norvane::RowOf(&norvane::TIniRec::MaxMessageSize); }

int32_t ReadNumber(const IniFile& ini, const Probe& probe) {
  norvane::TIniRec rec;
  norvane::TakeValue(NumberRow(), ini.ReadValue(probe.section, probe.key), norvane::RuntimePaths{}, rec);
  return rec.MaxMessageSize;
}

void WriteNumber(IniFile& ini, const Probe& probe, int32_t number) {
  norvane::TIniRec rec;
  rec.MaxMessageSize = number;
  ini.WriteString(probe.section, probe.key, *norvane::ValueText(NumberRow(), rec));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchDirectory scratch;
  const std::string path = scratch.file("settings.ini");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t lineEnd = input.find('\n');
  const std::string value(input.substr(0, lineEnd));
  const std::string_view file = lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);
  FUZZ_CHECK(norvane::ReplaceFileContents(path, file));

  IniFile ini(path);
  FUZZ_CHECK(ini.problem().empty());
  const Values before = Read(ini);
  const std::optional<std::string> old = ini.ReadValue(kWritten.section, kWritten.key);
  (void)ReadNumber(ini, kWritten);  // the integer grammar on any value

  if (value.find_first_of(std::string_view("\r\0", 2)) != std::string::npos) {
    bool refused = false;
    try {
      ini.WriteString(kWritten.section, kWritten.key, value);
    } catch (const norvane::NorvaneError&) {
      refused = true;
    }
    FUZZ_CHECK(refused && Read(ini) == before && ini.ReadValue(kWritten.section, kWritten.key) == old);
    return 0;
  }

  const std::string expected = value.substr(0, kMaxValueLength);
  const int32_t number = NumberFrom(value);
  ini.WriteString(kWritten.section, kWritten.key, value);
  FUZZ_CHECK(ini.ReadValue(kWritten.section, kWritten.key) == expected);
  WriteNumber(ini, kNumber, number);
  FUZZ_CHECK(ReadNumber(ini, kNumber) == number);
  FUZZ_CHECK(ini.ReadValue(kWritten.section, kWritten.key) == expected);
  FUZZ_CHECK(Read(ini) == before);

  ini.Save();
  const IniFile saved(path);
  FUZZ_CHECK(saved.ReadValue(kWritten.section, kWritten.key) == expected);
  FUZZ_CHECK(ReadNumber(saved, kNumber) == number);
  FUZZ_CHECK(Read(saved) == before);
  return 0;
}
