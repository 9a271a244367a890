// The Maildir name reader on any name: the info it finds is the name's tail from its first ':',
// a new name made like it reads back with the same traits, and a host part never holds a
// character that would end or split a unique part.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "store/maildir_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvane;
  const std::string name(reinterpret_cast<const char*>(data), size);
  const MaildirNameTraits traits = ReadMaildirName(name);
  FUZZ_CHECK(traits.info.empty() || traits.info.front() == ':');
  FUZZ_CHECK(name.ends_with(traits.info));
  FUZZ_CHECK(name.find(':') == (traits.info.empty() ? std::string::npos : name.size() - traits.info.size()));

  const auto length = static_cast<std::int64_t>(size);
  const std::string made = NewMaildirName(traits, length, 2 * length);
  const MaildirNameTraits again = ReadMaildirName(made);
  FUZZ_CHECK(again.hasSize == traits.hasSize && again.hasCrlfSize == traits.hasCrlfSize && again.info == traits.info);
  FUZZ_CHECK(made.substr(0, made.size() - traits.info.size()).find('/') == std::string::npos);

  FUZZ_CHECK(MaildirHostPart(name).find_first_of("/:,") == std::string::npos);
  return 0;
}
