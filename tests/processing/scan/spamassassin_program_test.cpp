/*
 * Runs SpamAssassinProgram against small shell scripts and checks what the started program
 * receives, what is kept of its output and how its end is reported. A test fills in the settings
 * first, then builds the program object, hands it an open message descriptor and an output path,
 * and turns the event loop until the callback arrives. Refusals take another path: scan() throws
 * before anything is started, and the callback stays silent.
 */
#include "processing/scan/spamassassin_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/qtestsupport_core.h>
#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>

#include "testsupport/testsupport.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

// A message with bytes that are neither text nor UTF-8.
const std::string kMessage = std::string("Subject: t\r\n\r\nbody \xff\xfe", 18) + std::string(1, '\0') + "end\n";

// Close-on-exec keeps this descriptor from leaking into the started program under its own number;
// the program should see the message as standard input. Ownership passes on to scan().
UniqueFd OpenMessage(const std::string& path) { return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

// Scans message into output and waits, at most 20 s, for the outcome.
std::optional<ScanOutcome> ScanAndWait(SpamAssassinProgram& program, UniqueFd message, const std::string& output) {
  // The result is shared with the callback, not captured by reference: if the wait gives up after
  // 20 s, the program object lives on and could still answer when this function's locals are gone.
  const auto outcome = std::make_shared<std::optional<ScanOutcome>>();
  program.scan(std::move(message), output, [outcome](const ScanOutcome& o) { *outcome = o; });
  // Callers may rely on scan() returning before the answer arrives, so an early answer is a
  // failure even if its content is right.
  EXPECT_FALSE(outcome->has_value()) << "answered inside scan()";
  (void)QTest::qWaitFor([&] { return outcome->has_value(); }, 20000);
  // Empty when the time ran out, which is why callers assert the optional before they look inside.
  return *outcome;
}

class SpamAssassinProgramTest : public ::testing::Test {
 protected:
  SpamAssassinProgramTest() {
    // Both paths hold characters a shell would act on, and the second also a byte that is not
    // valid UTF-8, so quoting mistakes and a detour through a text conversion would both change
    // the arguments.
    settings.ConfigDir = "/etc/conf dir/$(touch CANARY)";
    settings.UserPrefs = std::string("prefs;`touch CANARY` \xff.txt");
    messagePath = home.write("m.msg", kMessage);
    output = home.file("sa.tmp");
  }

  test::TempHome home;
  TIniRec settings;
  std::string messagePath;
  std::string output;
};

TEST_F(SpamAssassinProgramTest, PassesEveryArgumentByteForByteAndTheMessageOnStandardInput) {
  // The script writes one argument per line to a file beside itself, then copies standard input to
  // standard output, so arguments and message can be compared separately.
  settings.ExePath = test::WriteScript(home.path(), "classifier", "printf '%s\\n' \"$@\" > \"$0.args\"; cat");
  settings.Options = "-L  --name='a b' \"$HOME\"";
  SpamAssassinProgram program(settings);
  // The old file is longer than the message and readable by others. Without truncation its tail
  // would remain after the new output, and without a change of mode it would stay 0644 instead of
  // 0600.
  home.write("sa.tmp", "stale output that is longer than the new one, from the message before");
  ::chmod(output.c_str(), 0644);

  const auto outcome = ScanAndWait(program, OpenMessage(messagePath), output);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, ScanOutcome::Kind::Completed) << outcome->failureText;
  EXPECT_EQ(test::ReadFile(output), kMessage);
  EXPECT_EQ(test::ReadFile(settings.ExePath + ".args"),
            "-L\n--name=a b\n$HOME\n-c\n" + settings.ConfigDir + "\n-p\n" + settings.UserPrefs + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(output.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(SpamAssassinProgramTest, AMessageOnDescriptorZeroStillReachesStandardInput) {
  // A run whose own standard input is closed gets descriptor 0 for the next file it opens.
  settings.ExePath = test::WriteScript(home.path(), "classifier", "cat");
  SpamAssassinProgram program(settings);
  // The copy has to be taken before the close, or the test process could not get its standard
  // input back.
  const UniqueFd savedStdin(::dup(STDIN_FILENO));
  ::close(STDIN_FILENO);
  UniqueFd message = OpenMessage(messagePath);
  // Noted before the move empties the descriptor, and asserted after standard input is restored,
  // so that a failing assertion cannot leave the process without it. Zero is the special case
  // because dup2 of a descriptor onto itself does nothing and leaves close-on-exec set, which
  // would close the message at exec.
  const bool onZero = message.get() == STDIN_FILENO;
  const auto outcome = ScanAndWait(program, std::move(message), output);
  ::dup2(savedStdin.get(), STDIN_FILENO);
  ASSERT_TRUE(onZero);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, ScanOutcome::Kind::Completed) << outcome->failureText;
  EXPECT_EQ(test::ReadFile(output), kMessage);
}

struct OutcomeCase {
  const char* program;  // the whole file
  const char* options;
  // In seconds, as the expected timeout text shows.
  int scanTimeout;
  ScanOutcome::Kind kind;
  std::string failureText;
};

// A scan counts only when the program ended well and its whole output was kept.
TEST_F(SpamAssassinProgramTest, ReportsEveryWayTheProgramCanFail) {
  using Kind = ScanOutcome::Kind;
  // The most output a 23-byte message may have: four times its size and 1 MiB.
  constexpr std::uint64_t kLimit = 1048668;
  // Exit code 1 counts as success when the options ask for it with -e or --exit-code, and as
  // failure otherwise. Death by a signal is reported as 128 plus its number, so signal 9 gives
  // 137. The endless output of yes ends by the size limit, not by a timeout.
  const OutcomeCase cases[] = {
      {"#!/bin/sh\ncat\n", "-L", 0, Kind::Completed, ""},
      {"#!/bin/sh\ncat; exit 1\n", "-L -e", 0, Kind::Completed, ""},  // spam, as asked for with -e
      {"#!/bin/sh\ncat; exit 1\n", "-L --exit-code", 0, Kind::Completed, ""},
      {"#!/bin/sh\ncat; exit 1\n", "-L", 0, Kind::Failed, "SpamAssassin failed (exit code 1)."},
      // A failed write ends SpamAssassin with the error number, part of its output written.
      {"#!/bin/sh\nhead -c 10; exit 28\n", "-L", 0, Kind::Failed, "SpamAssassin failed (exit code 28)."},
      {"#!/bin/sh\ncat; exit 64\n", "-L", 0, Kind::Failed, "SpamAssassin failed (exit code 64)."},
      {"#!/bin/sh\ncat; kill -9 $$\n", "-L", 0, Kind::Failed, "SpamAssassin failed (exit code 137)."},
      {"#!/bin/sh\ncat > /dev/null\n", "-L", 0, Kind::Failed, "SpamAssassin wrote no output."},
      {"#!/bin/sh\ncat; exec yes\n", "-L", 0, Kind::Failed, "SpamAssassin wrote more than 1048668 bytes."},
      {"#!/bin/sh\nexec sleep 60\n", "-L", 1, Kind::Failed, "SpamAssassin timed out after 1 s."},
      // The system refuses to execute these: its reason, not a shell's exit code.
      {"#!/no/such/interpreter\n", "-L", 0, Kind::Failed, SystemErrorText(ENOENT, home.file("classifier"))},
      {"not a program at all\n", "-L", 0, Kind::Failed, SystemErrorText(ENOEXEC, home.file("classifier"))},
  };
  for (const auto& c : cases) {
    settings.ExePath = home.write("classifier", c.program);
    ::chmod(settings.ExePath.c_str(), 0755);
    settings.ScanTimeout = c.scanTimeout;
    settings.Options = c.options;
    SpamAssassinProgram program(settings);
    const auto outcome = ScanAndWait(program, OpenMessage(messagePath), output);
    ASSERT_TRUE(outcome) << c.program;
    EXPECT_EQ(outcome->kind, c.kind) << c.program;
    EXPECT_EQ(outcome->failureText, c.failureText) << c.program;
    // Checked for failed runs too: a program stopped for writing too much must not leave a larger
    // file behind.
    EXPECT_LE(test::ReadFile(output).size(), kLimit) << c.program;
  }
}

TEST_F(SpamAssassinProgramTest, RefusesWhatCannotBeRunAndLeavesTheOutputAlone) {
  // This script can be run, so in the last case the output link is the sole reason for refusal.
  const std::string script = test::WriteScript(home.path(), "classifier", "cat");
  const std::string plain = home.write("plain", "#!/bin/sh\ncat\n");
  const std::string elsewhere = home.write("elsewhere.txt", "not ours");
  const std::string outputLink = home.file("link.tmp");
  ASSERT_EQ(::symlink(elsewhere.c_str(), outputLink.c_str()), 0);
  const struct {
    std::string exePath;
    std::string output;
    std::string error;
  } cases[] = {
      // The file is named: "Permission denied" alone does not say which.
      {home.file("bin/no such program"), output, "Unable to find application no such program"},
      {"", output, "Unable to find application "},
      {plain, output, SystemErrorText(EACCES, plain)},              // no execute bit, even for root
      {home.path(), output, SystemErrorText(EACCES, home.path())},  // a directory
      {script, outputLink, SystemErrorText(ELOOP, outputLink)},     // a link put in the output's place
  };
  for (const auto& c : cases) {
    settings.ExePath = c.exePath;
    SpamAssassinProgram program(settings);
    bool answered = false;
    try {
      program.scan(OpenMessage(messagePath), c.output, [&](const ScanOutcome&) { answered = true; });
      ADD_FAILURE() << c.exePath << " was started";
    } catch (const NorvaneError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
    // Gives an answer queued despite the exception the chance to arrive; a caller must get one or
    // the other, not both.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
  }
  EXPECT_EQ(test::ReadFile(elsewhere), "not ours");
}

TEST_F(SpamAssassinProgramTest, DestroyedWhileRunningKillsAndReapsTheProgramAndNeverAnswers) {
  // exec keeps the process number, so the number written by the shell is that of the sleep.
  settings.ExePath = test::WriteScript(home.path(), "classifier", "echo $$ > \"$0.pid\"; exec sleep 60");
  bool answered = false;
  auto program = std::make_unique<SpamAssassinProgram>(settings);
  program->scan(OpenMessage(messagePath), output, [&](const ScanOutcome&) { answered = true; });
  // A non-empty file proves that the program is running; destroying the object earlier might not
  // test a kill at all.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !test::ReadFile(settings.ExePath + ".pid").empty(); }, 10000));
  const pid_t pid = std::stoi(test::ReadFile(settings.ExePath + ".pid"));

  program.reset();
  // Signal 0 sends nothing and merely asks whether the process exists. A zombie still counts as
  // existing, so ESRCH shows that it was reaped as well as killed.
  EXPECT_EQ(::kill(pid, 0), -1) << "still there, as a process or a zombie";
  EXPECT_EQ(errno, ESRCH);
  QCoreApplication::processEvents();
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace norvane
