/*
 * Reads the header block of SpamAssassin's output and picks out the spam flag, the points and
 * three descriptive headers. The reader passes chunks to the scanner's feed(), which joins them
 * into physical lines and hands each to line(); that collects a folded status line until another
 * header, the empty line or the end of input closes it. finish() has to be called last, because it
 * handles an unterminated last line and extracts points still waiting in the status text. The
 * caller can then ask whether the result counts as a verdict.
 */
#include "processing/verdict/verdict_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "tools/norvane_error.h"
#include "tools/text_utils.h"
#include "tools/unique_fd.h"

namespace norvane {

namespace {
constexpr size_t kChunk = 16 * 1024;
// A longer header line keeps only its start: memory stays bounded whatever the file holds.
constexpr size_t kMaxLine = 1024 * 1024;

// Once the limit is reached further bytes are dropped silently: with 10 bytes of room, a 50-byte
// piece adds its first 10.
void AppendBounded(std::string& to, std::string_view bytes) {
  if (to.size() < kMaxLine) to.append(bytes.substr(0, kMaxLine - to.size()));
}

// The line from its 1-based character position on; empty when the line is shorter.
std::string TailFrom(std::string_view line, size_t position) {
  // "Subject: Hi" from position 10 gives "Hi". The length check also keeps substr from throwing on
  // a bare "Subject:", which has only 8 characters.
  return line.size() >= position ? std::string(line.substr(position - 1)) : std::string();
}

bool HasMarkNoCase(std::string_view text, std::string_view mark) {
  return std::search(text.begin(), text.end(), mark.begin(), mark.end(), [](char a, char b) {
           const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return fold(a) == fold(b);
         }) != text.end();
}

// SpamAssassin 3 and later write "score=" where the shipped user preferences ask for "hits=".
std::string PointsIn(std::string_view status) {
  if (HasMarkNoCase(status, "hits=")) return TextBetween(status, "hits=", " ", false);
  return TextBetween(status, "score=", " ", false);
}
}  // namespace

bool VerdictHeaderScan::feed(std::string_view bytes) {
  while (!ended_ && !bytes.empty()) {
    const size_t lf = bytes.find('\n');
    // Without a line feed this takes all that is left, and pending_ carries the partial line over
    // to the next call.
    AppendBounded(pending_, bytes.substr(0, lf));
    if (lf == std::string_view::npos) break;
    bytes.remove_prefix(lf + 1);
    std::string text = std::exchange(pending_, {});
    // The CR is removed after joining, so a CR LF pair split between two chunks is still
    // recognised.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    ended_ = !line(text);
  }
  return !ended_;
}

VerdictHeader VerdictHeaderScan::finish() {
  if (!ended_ && !pending_.empty()) {  // the last line had no line break
    // A lone CR at the end of the input becomes an empty line here and so completes the header
    // block.
    if (pending_.back() == '\r') pending_.pop_back();
    line(pending_);
    pending_.clear();
  }
  endStatus();
  ended_ = true;
  return header_;
}

bool VerdictHeaderScan::line(std::string_view text) {
  const bool continuation = !text.empty() && (text.front() == ' ' || text.front() == '\t');
  // After "X-Spam-Status: Yes," a line of a tab and "hits=7.2 required=5" is joined with one
  // space, and the points come out as "7.2". A continuation of blanks only adds nothing and does
  // not end the header block.
  if (inStatus_ && continuation) {
    const size_t start = text.find_first_not_of(" \t");
    if (start != std::string_view::npos) {
      AppendBounded(status_, " ");
      AppendBounded(status_, text.substr(start));
    }
    return true;
  }
  endStatus();
  if (text == "X-Spam-Flag: YES") header_.SpamFlag = true;
  if (text.starts_with("X-Spam-Status:")) {
    header_.HasStatus = true;
    status_ = text;
    inStatus_ = true;
  }
  if (text.starts_with("From:")) header_.From = TailFrom(text, 7);
  if (text.starts_with("To:")) header_.To = TailFrom(text, 5);
  if (text.starts_with("Subject:")) header_.Subject = TailFrom(text, 10);
  if (text.empty()) header_.HeaderEnded = true;
  return !text.empty();
}

void VerdictHeaderScan::endStatus() {
  if (!inStatus_) return;
  header_.PointsText = PointsIn(status_);
  status_.clear();
  inStatus_ = false;
}

VerdictHeader ReadVerdictHeader(const std::string& outputFile) {
  // O_NONBLOCK keeps a FIFO put in the file's place from stalling the open.
  const UniqueFd fd(::open(outputFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) RaiseSystemError(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) RaiseSystemError(errno);
  // Opening a directory read-only succeeds, so the type has to be checked before reading.
  if (!S_ISREG(st.st_mode)) RaiseSystemError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);

  VerdictHeaderScan scan;
  char buffer[kChunk];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseSystemError(errno);
    if (n == 0 || !scan.feed(std::string_view(buffer, static_cast<size_t>(n)))) break;
  }
  return scan.finish();
}

const char* NoVerdictReason(const VerdictHeader& header) {
  if (!header.HeaderEnded) return "SpamAssassin output has no complete header block.";
  return header.HasStatus ? nullptr : "SpamAssassin output has no X-Spam-Status line.";
}

}  // namespace norvane
