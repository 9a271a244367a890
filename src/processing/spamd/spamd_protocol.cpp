/*
 * Builds the head of a PROCESS request and reads the answer piece by piece, however the stream
 * splits it. take() collects bytes in line_ until a line is whole, hands it to takeLine(), and
 * after the empty line passes body bytes straight through while counting them against length_. The
 * first fault moves the reader to Failed, after which take() ignores its input and failureText()
 * words the stored fault. The caller must call end() when the stream closes, since only that tells
 * an unfinished answer from a slow one.
 */
#include "processing/spamd/spamd_protocol.h"

#include <algorithm>

#include "tools/text_utils.h"

namespace norvane {

namespace {

// Longer status or header lines are not spamd talking: stop before buffering garbage.
constexpr size_t kMaxLineLength = 8192;
// How much of a foreign text a result text quotes.
constexpr size_t kMaxQuoted = 200;

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Foreign bytes go into result texts, grids and log lines: no control characters, bounded length.
std::string Printable(std::string_view text) {
  std::string out(text.substr(0, kMaxQuoted));
  std::replace_if(out.begin(), out.end(), IsControl, ' ');
  return out;
}

// Digits only: no sign, no blanks. Nineteen digits are at most 9,999,999,999,999,999,999, which
// still fits in 64 bits, so the sum cannot overflow.
bool ParseCount(std::string_view text, uint64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

std::string SpamdProcessRequestHead(uint64_t length, std::string_view user) {
  std::string head = "PROCESS SPAMC/1.5\r\nContent-length: " + std::to_string(length) + "\r\n";
  // A line break in the name would start a header line of its own, so such a name is left out and
  // the request goes without it.
  if (!user.empty() && std::none_of(user.begin(), user.end(), IsControl)) {
    head.append("User: ").append(user).append("\r\n");
  }
  return head.append("\r\n");
}

std::string_view SpamdAnswerReader::take(std::string_view bytes) {
  if (bytes.empty() || state_ == State::Failed) return {};
  answered_ = true;
  if (state_ == State::Complete) {
    fail(Fault::Protocol, "more data than its Content-length");
    return {};
  }
  while (part_ != Part::Body) {
    const size_t newline = bytes.find('\n');
    const size_t taken = newline == std::string_view::npos ? bytes.size() : newline;
    // Checked before appending, so line_ stays within the limit even when one line arrives over
    // many calls.
    if (line_.size() + taken > kMaxLineLength) {
      fail(Fault::Protocol, "a header line is too long");
      return {};
    }
    line_.append(bytes.substr(0, taken));
    // The line is not whole yet: its start waits in line_ for the next call.
    if (newline == std::string_view::npos) return {};
    bytes.remove_prefix(newline + 1);
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    const bool ok = takeLine(line_);
    // takeLine() was given a view of line_, so it is cleared only afterwards.
    line_.clear();
    if (!ok) return {};
    if (state_ == State::Complete) {
      if (!bytes.empty()) fail(Fault::Protocol, "more data than its Content-length");
      return {};
    }
  }
  // One read may hold the headers and the start of the body; here bytes holds just what follows
  // the empty line. With length_ 10 and received_ 7, three more bytes complete the answer and four
  // fail it.
  const uint64_t wanted = length_ - received_;
  if (bytes.size() > wanted) {
    fail(Fault::Protocol, "more data than its Content-length");
    return {};
  }
  received_ += bytes.size();
  if (received_ == length_) state_ = State::Complete;
  return bytes;
}

bool SpamdAnswerReader::takeLine(std::string_view line) {
  if (part_ == Part::StatusLine) {
    // "SPAMD/1.1 0 EX_OK": version, code, message.
    constexpr std::string_view kMagic = "SPAMD/";
    const size_t space = line.find(' ');
    std::string_view rest = space == std::string_view::npos ? std::string_view{} : TrimBlanks(line.substr(space));
    // For "SPAMD/1.1 0 EX_OK" rest is "0 EX_OK" and digits is 1. When rest is all digits the
    // search gives npos, which min() turns into the size.
    const size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
    uint64_t code = 0;
    // A line without a blank leaves rest empty, so the code fails to parse. A blank right after
    // the slash means the version is missing.
    if (!line.starts_with(kMagic) || space == kMagic.size() || !ParseCount(rest.substr(0, digits), code)) {
      fail(Fault::Protocol, "unexpected first line \"" + Printable(line) + "\"");
      return false;
    }
    if (code != 0) {
      // The detail keeps the code with its message, such as "74 EX_IOERR".
      fail(Fault::Refused, Printable(rest));
      return false;
    }
    part_ = Part::Headers;
    return true;
  }
  if (line.empty()) {
    if (!haveLength_) {
      fail(Fault::Protocol, "no Content-length in the answer");
      return false;
    }
    // spamd always sends the judged message back: no body is no verdict.
    if (length_ == 0) {
      fail(Fault::EmptyBody, {});
      return false;
    }
    if (length_ > maxLength_) {
      fail(Fault::TooLarge, std::to_string(maxLength_));
      return false;
    }
    part_ = Part::Body;
    return true;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    fail(Fault::Protocol, "bad header line \"" + Printable(line) + "\"");
    return false;
  }
  if (!EqualsNoCase(TrimBlanks(line.substr(0, colon)), "Content-length")) return true;
  uint64_t length = 0;
  // A repeated Content-length is accepted only when it gives the same number, as two lengths would
  // leave the end of the body unclear.
  if (!ParseCount(TrimBlanks(line.substr(colon + 1)), length) || (haveLength_ && length != length_)) {
    fail(Fault::Protocol, "bad Content-length \"" + Printable(line.substr(colon + 1)) + "\"");
    return false;
  }
  haveLength_ = true;
  length_ = length;
  return true;
}

void SpamdAnswerReader::end() {
  // A Complete or Failed answer keeps its state when the stream ends.
  if (state_ == State::Reading) fail(answered_ ? Fault::CutShort : Fault::NoAnswer, {});
}

void SpamdAnswerReader::fail(Fault fault, std::string detail) {
  state_ = State::Failed;
  fault_ = fault;
  detail_ = std::move(detail);
}

std::string SpamdAnswerReader::failureText(std::string_view host) const {
  const std::string name(host);
  switch (fault_) {
    case Fault::Protocol:
      return "Spamd protocol error from " + name + ": " + detail_ + ".";
    case Fault::Refused:
      return "Spamd at " + name + " failed: " + detail_ + ".";
    case Fault::CutShort:
      return "Spamd answer from " + name + " was cut short.";
    case Fault::NoAnswer:
      return "Spamd at " + name + " closed the connection without an answer.";
    case Fault::EmptyBody:
      return "Spamd answer from " + name + " has no message.";
    case Fault::TooLarge:
      return "Spamd answer from " + name + " is larger than " + detail_ + " bytes.";
    case Fault::None:
      break;
  }
  return {};
}

}  // namespace norvane
