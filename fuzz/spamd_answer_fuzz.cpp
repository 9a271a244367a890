// spamd's answer reader on any stream of bytes: the reader ends the same way however the bytes
// arrive, a complete answer's body is the stream's tail within the limit, and a failure's text
// quotes the foreign bytes without a control character and bounded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "fuzz_feedings.h"
#include "processing/spamd/spamd_protocol.h"

namespace {

using norvane::SpamdAnswerReader;

// Above the seeds' bodies and below the longest inputs, so that both a body taken and one refused
// as too large are within reach.
constexpr uint64_t kMaxLength = 1024;

struct Outcome {
  SpamdAnswerReader::State state;
  bool answered;
  std::string body;  // of a complete answer: a failed one's partial body is thrown away
  std::string failure;
  bool operator==(const Outcome&) const = default;
};

Outcome Read(const norvane::fuzz::Pieces& pieces) {
  SpamdAnswerReader reader(kMaxLength);
  std::string body;
  for (const std::string_view piece : pieces) {
    const std::string_view taken = reader.take(piece);
    FUZZ_CHECK(taken.empty() || (taken.data() >= piece.data() && taken.data() + taken.size() <= piece.data() + piece.size()));
    body.append(taken);
  }
  reader.end();
  if (reader.state() != SpamdAnswerReader::State::Complete) body.clear();
  return {reader.state(), reader.answered(), body, reader.failureText("spamd.example:783")};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<norvane::fuzz::Pieces> feedings = norvane::fuzz::Feedings(bytes);
  const Outcome outcome = Read(feedings.front());
  for (const norvane::fuzz::Pieces& pieces : feedings) FUZZ_CHECK(Read(pieces) == outcome);

  FUZZ_CHECK(outcome.state != SpamdAnswerReader::State::Reading);
  FUZZ_CHECK(outcome.answered == !bytes.empty());
  if (outcome.state == SpamdAnswerReader::State::Complete) {
    FUZZ_CHECK(!outcome.body.empty() && outcome.body.size() <= kMaxLength && bytes.ends_with(outcome.body));
    FUZZ_CHECK(outcome.failure.empty());
  } else {
    FUZZ_CHECK(!outcome.failure.empty() && outcome.failure.size() <= 300);
    FUZZ_CHECK(std::none_of(outcome.failure.begin(), outcome.failure.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }));
  }
  return 0;
}
