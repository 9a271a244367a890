/*
 * Checks the text sent to spamd and the reader that takes its answer apart. The reader is fed
 * pieces through take(), which hands back body bytes, and is told by end() that the stream is
 * over; only then are its state and failure text final. One table of answers drives most of the
 * checks.
 */
#include "processing/spamd/spamd_protocol.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(SpamdRequestHead, NamesLengthAndUserOnlyWhenTheUserFitsOnALine) {
  EXPECT_EQ(SpamdProcessRequestHead(2440, "root"), "PROCESS SPAMC/1.5\r\nContent-length: 2440\r\nUser: root\r\n\r\n");
  EXPECT_EQ(SpamdProcessRequestHead(0, ""), "PROCESS SPAMC/1.5\r\nContent-length: 0\r\n\r\n");
  // A user name with a line break would add a header line of its own, so the whole User line is
  // left out instead of being cleaned up.
  EXPECT_EQ(SpamdProcessRequestHead(7, "evil\r\nUser: root"), "PROCESS SPAMC/1.5\r\nContent-length: 7\r\n\r\n");
}

struct AnswerCase {
  const char* name;
  std::string answer;
  SpamdAnswerReader::State state;  // after the stream has ended
  std::string body;
  std::string failure;
};

// The texts assume the host name h:1 and the limit of 1000 bytes that the test below uses, so a
// length of 1001 is the smallest one refused. In the second case the body counts 5 bytes with its
// CR LF, which must come through unchanged.
std::vector<AnswerCase> AnswerCases() {
  using S = SpamdAnswerReader::State;
  const std::string ok = "SPAMD/1.1 0 EX_OK\r\n";
  return {
      {"crlf lines and a Spam header", ok + "Content-length: 5\r\nSpam: True ; 1000.0 / 5.0\r\n\r\nhello", S::Complete,
       "hello", ""},
      {"bare newlines, header name in any case", "SPAMD/1.5 0 EX_OK\ncontent-LENGTH:5\n\nhe\r\nl", S::Complete,
       "he\r\nl", ""},
      {"empty body, even saying spam", ok + "Content-length: 0\r\nSpam: True ; 9.0 / 5.0\r\n\r\n", S::Failed, "",
       "Spamd answer from h:1 has no message."},
      {"longer than the limit", ok + "Content-length: 1001\r\n\r\nhello", S::Failed, "",
       "Spamd answer from h:1 is larger than 1000 bytes."},
      {"spamd refuses", "SPAMD/1.0 76 Bad header line: GARBAGE\r\n", S::Failed, "",
       "Spamd at h:1 failed: 76 Bad header line: GARBAGE."},
      {"not spamd, control characters blanked", "HTTP/1.1\t400 Bad Request\r\n\r\n", S::Failed, "",
       "Spamd protocol error from h:1: unexpected first line \"HTTP/1.1 400 Bad Request\"."},
      {"status without a code", "SPAMD/1.1 EX_OK\r\n", S::Failed, "",
       "Spamd protocol error from h:1: unexpected first line \"SPAMD/1.1 EX_OK\"."},
      {"no Content-length", ok + "Spam: True ; 1.0 / 5.0\r\n\r\nhello", S::Failed, "",
       "Spamd protocol error from h:1: no Content-length in the answer."},
      {"Content-length not a number", ok + "Content-length: 5x\r\n\r\nhello", S::Failed, "",
       "Spamd protocol error from h:1: bad Content-length \" 5x\"."},
      {"two different lengths", ok + "Content-length: 5\r\nContent-length: 6\r\n\r\nhello", S::Failed, "",
       "Spamd protocol error from h:1: bad Content-length \" 6\"."},
      {"header line without colon", ok + "Content-length: 5\r\nnonsense\r\n\r\nhello", S::Failed, "",
       "Spamd protocol error from h:1: bad header line \"nonsense\"."},
      {"body longer than its length", ok + "Content-length: 2\r\n\r\nabc", S::Failed, "",
       "Spamd protocol error from h:1: more data than its Content-length."},
      {"body shorter than its length", ok + "Content-length: 100\r\n\r\nshort", S::Failed, "",
       "Spamd answer from h:1 was cut short."},
      {"headers cut", ok + "Content-len", S::Failed, "", "Spamd answer from h:1 was cut short."},
      {"nothing at all", "", S::Failed, "", "Spamd at h:1 closed the connection without an answer."},
      {"endless line", "SPAMD/1.1 " + std::string(9000, 'x'), S::Failed, "",
       "Spamd protocol error from h:1: a header line is too long."},
  };
}

// Network reads split an answer anywhere: every case is fed whole and byte by byte.
TEST(SpamdAnswerReader, ReadsAnswersSplitAnywhere) {
  for (const AnswerCase& c : AnswerCases()) {
    // A step one longer than the answer feeds it in a single turn, since substr stops at the end:
    // the 17 bytes of "SPAMD/1.1 EX_OK" and its CR LF are taken with a step of 18.
    for (size_t piece : {c.answer.size() + 1, size_t{1}}) {
      SCOPED_TRACE(std::string(c.name) + (piece == 1 ? " (byte by byte)" : " (whole)"));
      SpamdAnswerReader reader(1000);
      std::string body;
      for (size_t at = 0; at < c.answer.size(); at += piece) {
        body.append(reader.take(std::string_view(c.answer).substr(at, piece)));
      }
      // Only the end of the stream tells an answer that is cut short, or missing altogether, from
      // one still on its way.
      reader.end();
      EXPECT_EQ(reader.state(), c.state);
      // A failed answer may have handed out body bytes before it failed, such as "short" out of
      // 100 promised, so its body is not compared. Callers must discard what they took in that
      // case.
      if (c.state == SpamdAnswerReader::State::Complete) {
        EXPECT_EQ(body, c.body);
      }
      // For a complete answer the expected failure text is empty.
      EXPECT_EQ(reader.failureText("h:1"), c.failure);
    }
  }
}

TEST(SpamdAnswerReader, BytesAfterACompleteAnswerAreAnError) {
  SpamdAnswerReader reader;
  reader.take("SPAMD/1.1 0 EX_OK\r\nContent-length: 2\r\n\r\nab");
  ASSERT_EQ(reader.state(), SpamdAnswerReader::State::Complete);
  // Complete is not final: a single byte more turns it into Failed, so a caller has to wait for
  // the end of the stream before it uses the body.
  reader.take("c");
  EXPECT_EQ(reader.state(), SpamdAnswerReader::State::Failed);
}

}  // namespace
}  // namespace norvane
