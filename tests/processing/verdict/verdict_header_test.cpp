/*
 * Checks which values are taken from the header block of a spam checker's output: the spam flag,
 * the points text and the From, To and Subject lines. One table of outputs is read in two ways,
 * from a file by ReadVerdictHeader and byte by byte through VerdictHeaderScan, and ExpectHeader
 * holds both to the same results. The last test covers paths that must raise an error instead of
 * giving an empty result.
 */
#include "processing/verdict/verdict_header.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "testsupport/testsupport.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

// points is compared as text, so 9.0 and 9 would differ. An empty string means that the output
// yields no value for that field.
struct HeaderCase {
  const char* name;
  const char* output;
  bool spam;
  const char* points;
  const char* from;
  const char* to;
  const char* subject;
};

// Two rules explain the odder rows. The character after the colon is dropped whatever it is, so
// Subject:Hello gives ello. Points need a blank after the number, which a fold also supplies:
// hits=12.3 at the end of the header gives nothing, but hits=6.2 before an indented line gives
// 6.2. Where hits and score both occur, hits decides, even if its number is then dropped.
const HeaderCase kHeaderCases[] = {
    {"spamassassin 4 marker",
     "From: A <a@x.invalid>\nTo: b@y.invalid\nSubject: Hello\nX-Spam-Flag: YES\n"
     "X-Spam-Status: Yes, hits=12.3 required=5.0 tests=GTUBE\n\nbody\n",
     true, "12.3", "A <a@x.invalid>", "b@y.invalid", "Hello"},
    {"flag with trailing blank", "X-Spam-Flag: YES \n\n", false, "", "", "", ""},
    {"flag in other case", "X-Spam-Flag: yes\nx-spam-flag: YES\n\n", false, "", "", "", ""},
    {"marker in capitals", "X-Spam-Status: Yes, HITS=12.3 required=5.0\n", false, "12.3", "", "", ""},
    {"number at line end", "X-Spam-Status: Yes, hits=12.3\n\n", false, "", "", "", ""},
    {"no blank after colon", "Subject:Hello\nTo:ab\n", false, "", "", "b", "ello"},
    {"header without value", "From:\nTo: \nSubject: x\n", false, "", "", "", "x"},
    {"last line of a kind wins",
     "From: first\nFrom: second\nX-Spam-Status: Yes, hits=9.0 required=5.0\n"
     "X-Spam-Status: No\n",
     false, "", "second", "", ""},
    {"body is never read", "Subject: real\n\nSubject: fake\nX-Spam-Flag: YES\nX-Spam-Status: Yes, hits=1.0 x\n", false,
     "", "", "", "real"},
    {"line of blanks is not the end", "From: a\n   \nTo: b\n\nTo: c\n", false, "", "a", "b", ""},
    {"CR LF lines",
     "X-Spam-Flag: YES\r\nX-Spam-Status: Yes, hits=7.5 required=5.0\r\nFrom: a\r\nTo: b\r\n"
     "Subject: c\r\n\r\nSubject: body\r\n",
     true, "7.5", "a", "b", "c"},
    {"score marker of older versions", "X-Spam-Status: Yes, score=8.1 required=5.0 tests=X\n", false, "8.1", "", "",
     ""},
    {"hits marker wins over score", "X-Spam-Status: Yes, score=3.0 hits=8.1\n", false, "", "", "", ""},
    {"folded status", "X-Spam-Status: Yes, hits=1000.0 required=5.0 tests=GTUBE,\n\tNO_RELAYS autolearn=no\n\n", false,
     "1000.0", "", "", ""},
    {"hits on a continuation line", "X-Spam-Status: Yes,\n\thits=6.2 required=5.0\n", false, "6.2", "", "", ""},
    {"number before a fold", "X-Spam-Status: Yes, hits=6.2\r\n    required=5.0\r\n\r\n", false, "6.2", "", "", ""},
    {"continuation of another header", "Subject: a\n\thits=5.0 x\n", false, "", "", "", "a"},
    {"last line without line break", "X-Spam-Flag: YES\nSubject: last", true, "", "", "", "last"},
    {"empty output", "", false, "", "", "", ""},
};

void ExpectHeader(const VerdictHeader& got, const HeaderCase& c) {
  EXPECT_EQ(got.SpamFlag, c.spam) << c.name;
  EXPECT_EQ(got.PointsText, c.points) << c.name;
  EXPECT_EQ(got.From, c.from) << c.name;
  EXPECT_EQ(got.To, c.to) << c.name;
  EXPECT_EQ(got.Subject, c.subject) << c.name;
}

TEST(VerdictHeader, ReadsValuesFromHeaderBlock) {
  test::TempHome home;
  for (const auto& c : kHeaderCases) {
    ExpectHeader(ReadVerdictHeader(home.write("sa.tmp", c.output)), c);
  }
}

// Line ends split between reads (a CR in one, its LF in the next) must not change anything.
TEST(VerdictHeader, SameValuesWhenFedByteByByte) {
  for (const auto& c : kHeaderCases) {
    VerdictHeaderScan scan;
    const std::string_view output = c.output;
    // Feeding ends once feed returns false, so later bytes never reach the scan. finish must still
    // deliver a last line without a line break, as in the row ending in "Subject: last".
    for (size_t i = 0; i < output.size() && scan.feed(output.substr(i, 1)); ++i) {
    }
    ExpectHeader(scan.finish(), c);
  }
}

TEST(VerdictHeader, OutputThatCannotBeReadRaisesSystemError) {
  test::TempHome home;
  const std::string target = home.write("real.tmp", "X-Spam-Flag: YES\n\n");
  const std::string link = home.file("link.tmp");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // The link's target is a readable file, so following the link would give values and no error.
  // ELOOP shows that the link itself is refused, as open does with O_NOFOLLOW.
  const struct {
    std::string path;
    int error;
  } cases[] = {{home.path(), EISDIR}, {link, ELOOP}};
  for (const auto& c : cases) {
    try {
      ReadVerdictHeader(c.path);
      // Reached only when nothing was thrown; ADD_FAILURE records that and lets the next path run.
      ADD_FAILURE() << c.path << " was read";
    } catch (const NorvaneError& e) {
      EXPECT_EQ(e.what(), SystemErrorText(c.error));
    }
  }
}

}  // namespace
}  // namespace norvane
