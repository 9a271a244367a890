#include "store/maildir_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QRegularExpression>

namespace norvane {
namespace {

std::string Host() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return MaildirHostPart(host);
}

TEST(MaildirName, ANewNameKeepsTheOldOnesSizeFieldsWithNewSizesAndItsFlags) {
  const struct {
    const char* old;
    const char* tail;  // after the unique part, for a file of 120 bytes, 125 with CR LF lines
  } cases[] = {
      {"1765000000.M12P345.host,S=81,W=87", ",S=120,W=125"},
      {"1765000000.M12P345.host,S=2310:2,", ",S=120:2,"},
      {"1765000000.M12P345.host,W=87:2,FS", ",W=125:2,FS"},
      {"1765000000.M12P345.host", ""},
      {"plain:2,S", ":2,S"},  // the S flag is no size
      {"odd:2,x,S=5", ":2,x,S=5"},  // what follows the colon is the client's, kept as it is
  };
  const QRegularExpression unique(R"(\A[0-9]+\.M[0-9]{1,6}P)" + QString::number(::getpid()) + R"(Q[0-9]+\.)");
  for (const auto& c : cases) {
    const std::string name = NewMaildirName(ReadMaildirName(c.old), 120, 125);
    const QRegularExpressionMatch match = unique.match(QString::fromStdString(name));
    ASSERT_TRUE(match.hasMatch()) << name;
    EXPECT_EQ(name.substr(static_cast<size_t>(match.capturedLength())), Host() + c.tail) << c.old;
  }
}

TEST(MaildirName, EveryNameIsNew) {
  const MaildirNameTraits like = ReadMaildirName("x,S=1");
  EXPECT_NE(NewMaildirName(like, 1, 1), NewMaildirName(like, 1, 1));
}

TEST(MaildirName, HostCharactersThatWouldSplitANameAreEscaped) {
  EXPECT_EQ(MaildirHostPart("mail.example"), "mail.example");
  EXPECT_EQ(MaildirHostPart("a/b:c,d"), "a\\057b\\072c\\054d");
}

}  // namespace
}  // namespace norvane
