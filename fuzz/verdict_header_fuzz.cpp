// The verdict header reader and the points grammar on any classifier output: the header read is the
// same however the bytes arrive, and points taken are a finite float that the C library reads
// from the same text too.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "fuzz_feedings.h"
#include "processing/verdict/points.h"
#include "processing/verdict/verdict_header.h"

namespace {

using norvane::VerdictHeader;

VerdictHeader Read(const norvane::fuzz::Pieces& pieces) {
  norvane::VerdictHeaderScan scan;
  for (const std::string_view piece : pieces)
    if (!scan.feed(piece)) break;
  return scan.finish();
}

bool Same(const VerdictHeader& a, const VerdictHeader& b) {
  return a.SpamFlag == b.SpamFlag && a.PointsText == b.PointsText && a.From == b.From && a.To == b.To &&
         a.Subject == b.Subject && a.HeaderEnded == b.HeaderEnded && a.HasStatus == b.HasStatus;
}

// strtof reads the grammar's numbers the same way in the C locale (a fuzz run never changes it).
void CheckPoints(const std::string& text) {
  const std::optional<float> points = norvane::ParsePoints(text);
  if (!points) return;
  FUZZ_CHECK(std::isfinite(*points));
  char* end = nullptr;
  errno = 0;
  const float expected = std::strtof(text.c_str(), &end);
  FUZZ_CHECK(end == text.c_str() + text.size());
  FUZZ_CHECK(*points == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<norvane::fuzz::Pieces> feedings = norvane::fuzz::Feedings(bytes);
  const VerdictHeader header = Read(feedings.front());
  for (const norvane::fuzz::Pieces& pieces : feedings) FUZZ_CHECK(Same(Read(pieces), header));
  FUZZ_CHECK(header.PointsText.empty() || header.HasStatus);
  FUZZ_CHECK(!header.SpamFlag || bytes.find("X-Spam-Flag: YES") != std::string_view::npos);

  CheckPoints(header.PointsText);
  CheckPoints(std::string(bytes.substr(0, bytes.find('\0'))));
  return 0;
}
