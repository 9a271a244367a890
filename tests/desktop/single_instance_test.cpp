#include "desktop/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

namespace norvane {
namespace {

constexpr int WaitMs = 10000;

// Sets an environment variable to a directory for the object's life.
class ScopedDirVariable {
 public:
  ScopedDirVariable(const char* name, const QString& dir)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name)) {
    qputenv(name, QFile::encodeName(dir));
  }
  ~ScopedDirVariable() {
    if (had_)
      qputenv(name_, previous_);
    else
      qunsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  QByteArray previous_;
};

// Each test gets a runtime directory of its own, so that no running copy and no other
// test shares its names; child processes inherit it.
class KestOnlyOne : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(runtime_.isValid()); }

  static std::unique_ptr<TKestOnlyOne> Guard(const std::string& unique) {
    auto guard = std::make_unique<TKestOnlyOne>();
    guard->SetUnique(unique);
    return guard;
  }

  // A new guard wins the name, and a later one loses it and makes the winner show its window once.
  static std::unique_ptr<TKestOnlyOne> ExpectFirstCopyServesLaterOnes(const std::string& unique) {
    auto first = Guard(unique);
    QSignalSpy shows(first.get(), &TKestOnlyOne::ShowRequested);
    EXPECT_TRUE(first->CheckInstance());
    EXPECT_FALSE(Guard(unique)->CheckInstance());
    EXPECT_TRUE(shows.wait(WaitMs));
    EXPECT_EQ(shows.count(), 1);
    return first;
  }

  // Another copy of the program: the probe runs the guard with the given name.
  static void StartProbe(QProcess& probe, const std::string& unique) {
    probe.start(NORVANE_ONLY_ONE_PROBE, {QString::fromStdString(unique)});
    ASSERT_TRUE(probe.waitForStarted(WaitMs));
  }
  static QByteArray ProbeLine(QProcess& probe) {
    while (!probe.canReadLine())
      if (!probe.waitForReadyRead(WaitMs)) return {};
    return probe.readLine().trimmed();
  }

  QTemporaryDir runtime_;
  ScopedDirVariable runtimeVariable_{"XDG_RUNTIME_DIR", runtime_.path()};
};

TEST_F(KestOnlyOne, FirstCopyRunsAndALaterOneAsksItToShowAndEnds) {
  // A long name does not fit a socket address as it is.
  for (const std::string& unique : {std::string("1"), std::string(300, 'n')}) {
    SCOPED_TRACE(unique.size());
    const auto first = ExpectFirstCopyServesLaterOnes(unique);
    EXPECT_TRUE(Guard("another name")->CheckInstance());
  }
}

TEST_F(KestOnlyOne, NameIsFreeAgainOnceTheFirstCopyHasEnded) {
  auto first = Guard("1");
  ASSERT_TRUE(first->CheckInstance());
  first.reset();
  ExpectFirstCopyServesLaterOnes("1");
}

TEST_F(KestOnlyOne, ACopyInAnotherProcessEndsAndMakesTheFirstShow) {
  auto first = Guard("mail store");
  QSignalSpy shows(first.get(), &TKestOnlyOne::ShowRequested);
  ASSERT_TRUE(first->CheckInstance());

  QProcess probe;
  StartProbe(probe, "mail store");
  EXPECT_EQ(ProbeLine(probe), "second");
  ASSERT_TRUE(probe.waitForFinished(WaitMs));
  EXPECT_EQ(probe.exitCode(), 1);
  EXPECT_TRUE(shows.wait(WaitMs));
}

TEST_F(KestOnlyOne, AFirstCopyThatCrashedLocksNobodyOut) {
  QProcess probe;
  StartProbe(probe, "1");
  ASSERT_EQ(ProbeLine(probe), "first");

  EXPECT_FALSE(Guard("1")->CheckInstance());
  EXPECT_EQ(ProbeLine(probe), "show");

  probe.kill();  // SIGKILL: the lock file and the socket stay behind
  ASSERT_TRUE(probe.waitForFinished(WaitMs));
  ExpectFirstCopyServesLaterOnes("1");
}

TEST_F(KestOnlyOne, BlanksAndSlashesBecomeUnderscoresAndNoNameMeansTheProgramPath) {
  std::string program = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
  for (char& c : program)
    if (c == '/' || c == ' ') c = '_';
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1", "1"},
      {"mail store", "mail_store"},
      {"/opt/mail tools/norvane", "_opt_mail_tools_norvane"},
      {"  a//b  ", "__a__b__"},
      {"C:\\Program Files\\x", "C:\\Program_Files\\x"},
      {"", program},
  };
  for (const auto& [given, used] : cases) {
    auto guard = Guard(given);
    guard->CheckInstance();
    EXPECT_EQ(guard->Unique(), used) << "Unique \"" << given << "\"";
  }
}

TEST_F(KestOnlyOne, ARuntimeDirectoryOthersCanEnterIsNotUsed) {
  QTemporaryDir shared;
  ASSERT_TRUE(shared.isValid());
  ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0755), 0);
  QTemporaryDir tmp;
  ScopedDirVariable runtime("XDG_RUNTIME_DIR", shared.path());
  ScopedDirVariable fallback("TMPDIR", tmp.path());

  auto first = Guard("shared runtime");
  EXPECT_TRUE(first->CheckInstance());
  EXPECT_FALSE(Guard("shared runtime")->CheckInstance());
  EXPECT_TRUE(QDir(shared.path()).isEmpty());
}

}  // namespace
}  // namespace norvane
