#pragma once

// What the verdict reads from the header block of SpamAssassin's output.

#include <string>
#include <string_view>

namespace norvane {

struct VerdictHeader {
  bool SpamFlag = false;   // a line "X-Spam-Flag: YES", exactly
  std::string PointsText;  // after "hits=" (or "score=" when the status has no "hits=") up to a blank
  std::string From;        // the "From:" line from its 7th character
  std::string To;          // the "To:" line from its 5th character
  std::string Subject;     // the "Subject:" line from its 10th character
  bool HeaderEnded = false;  // the empty line that ends the header block was reached
  bool HasStatus = false;    // an "X-Spam-Status:" line stands in the header block
};

// Takes the header block line by line (a line ends at LF or CR LF) and ignores what follows the first
// empty line. Later lines of a kind replace earlier ones. The points are looked for in the
// "X-Spam-Status:" line together with its continuation lines (folded by SpamAssassin when long), so
// a "hits=" moved onto a continuation line still counts. Any thread.
class VerdictHeaderScan {
 public:
  // Feeds the next bytes; false once the header block has ended (the rest is not wanted).
  bool feed(std::string_view bytes);
  // The values, once the input has ended or feed() returned false.
  VerdictHeader finish();

 private:
  bool line(std::string_view text);  // false on the empty line
  void endStatus();

  VerdictHeader header_;
  std::string pending_;  // the physical line being collected
  std::string status_;   // the unfolded status line being collected
  bool inStatus_ = false;
  bool ended_ = false;
};

// Why the header block is no verdict: "SpamAssassin output has no complete header block." or
// "SpamAssassin output has no X-Spam-Status line."; nullptr when it is one.
const char* NoVerdictReason(const VerdictHeader& header);

// Reads the header block of the output file in bounded chunks, never following a link.
// Raises NorvaneError with the system error text when the file cannot be opened or read. Any thread.
VerdictHeader ReadVerdictHeader(const std::string& outputFile);

}  // namespace norvane
