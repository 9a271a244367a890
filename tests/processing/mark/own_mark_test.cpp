/*
 * Tests a keyed line that is put on top of a marked message, so that a later look can tell this
 * installation's own output from any other file. Stamping takes a path and checking takes an open
 * descriptor, so the helpers write bytes into a temporary home, stamp or open them, and compare
 * the results. A mark is built either from 32 key bytes, which gives the tests two distinct
 * installations, or from a key file that is created when it is missing.
 */
#include "processing/mark/own_mark.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testsupport/testsupport.h"
#include "tools/unique_fd.h"

namespace norvane {
namespace {

using test::ReadFile;

bool Carries(const OwnMark& mark, const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return mark.carries(fd.get());
}

// Each call overwrites the same out.tmp and returns its bytes, so calls can be nested: the inner
// result is already in memory when the outer call writes the file.
std::string Stamped(const OwnMark& mark, const test::TempHome& home, const std::string& body) {
  const std::string path = home.write("out.tmp", body);
  EXPECT_TRUE(mark.stamp(path, nullptr));
  return ReadFile(path);
}

TEST(OwnMark, AStampedMessageVerifiesAndNoAlteredCopiedOrForeignOneDoes) {
  const test::TempHome home;
  const OwnMark mark(QByteArray(32, 'k'));
  const std::string body = "X-Spam-Flag: YES\nSubject: offer\n\nSPAM\n";
  const std::string stamped = Stamped(mark, home, body);
  ASSERT_TRUE(stamped.starts_with("X-Norvane-Marked: " + mark.installation() + "; "));
  EXPECT_EQ(stamped.substr(stamped.find('\n') + 1), body);
  // Keeps the newline, so line + body is again exactly the stamped message and each altered case
  // differs in just one respect.
  const std::string line = stamped.substr(0, stamped.find('\n') + 1);

  // The line counts only as the very first bytes and only with the body it was made for. The
  // 20-character case ends two characters after the 18 of "X-Norvane-Marked: ", so the check also
  // meets a file that stops inside the line.
  const struct {
    const char* what;
    std::string bytes;
    bool carries;
  } cases[] = {
      {"as stamped", stamped, true},
      {"a byte of the body changed", line + "X-Spam-Flag: YES\nSubject: offer\n\nSPAM!\n", false},
      {"the line copied onto another message", line + "Subject: hello\n\nham\n", false},
      {"the line below another header", "Received: x\n" + stamped, false},
      {"no line", body, false},
      {"shorter than the line", line.substr(0, 20), false},
      {"empty", "", false},
      {"stamped by another installation", Stamped(OwnMark(QByteArray(32, 'o')), home, body), false},
  };
  for (const auto& c : cases) EXPECT_EQ(Carries(mark, home.write("m", c.bytes)), c.carries) << c.what;
}

TEST(OwnMark, StampingAMarkedOutputAgainPutsTheNewLineFirstAndOnlyItCounts) {
  const test::TempHome home;
  const OwnMark mark(QByteArray(32, 'k'));
  const std::string twice = Stamped(mark, home, Stamped(mark, home, "Subject: x\n\nSPAM\n"));
  EXPECT_TRUE(Carries(mark, home.write("m", twice)));
  EXPECT_EQ(test::Occurrences(twice, "X-Norvane-Marked"), 2u);
}

TEST(OwnMark, CarriesReadsWithoutMovingTheDescriptorsOffset) {
  const test::TempHome home;
  const OwnMark mark(QByteArray(32, 'k'));
  const std::string path = home.write("m", Stamped(mark, home, "Subject: x\n\nSPAM\n"));
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(mark.carries(fd.get()));
  // The offset is 0 after open and must still be 0, so whoever reads the descriptor next gets the
  // message from its first byte.
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);
}

TEST(OwnMark, TheKeyIsMadeOncePrivateAndKeptAndABadOneIsNotTrusted) {
  const test::TempHome home;
  const std::string keyFile = home.file("norvane.key");
  const OwnMark first(keyFile);
  EXPECT_EQ(first.trouble(), "");
  struct stat st {};
  ASSERT_EQ(::lstat(keyFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // A second object on the same path has to read the stored key, not make a new one, or messages
  // marked in earlier runs would no longer be recognised.
  EXPECT_EQ(OwnMark(keyFile).installation(), first.installation());

  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } bad[] = {
      {"a link", [&](const std::string& f) { std::filesystem::create_symlink(keyFile, f); }},
      {"too short", [&](const std::string& f) { home.write(std::filesystem::path(f).filename(), "short"); }},
      {"a directory", [](const std::string& f) { std::filesystem::create_directory(f); }},
      {"in a missing directory", [](const std::string&) {}},
  };
  for (const auto& c : bad) {
    const std::string file = std::string(c.what) == "in a missing directory" ? home.file("gone/norvane.key")
                                                                             : home.file(std::string(c.what) + ".key");
    c.make(file);
    const OwnMark mark(file);
    EXPECT_NE(mark.trouble().find(file), std::string::npos) << c.what;
    // A bad key file still yields a usable installation name, just not the first one. In the link
    // case this proves the link was not followed, since it points to the good key.
    EXPECT_NE(mark.installation(), first.installation()) << c.what;
  }
}

}  // namespace
}  // namespace norvane
