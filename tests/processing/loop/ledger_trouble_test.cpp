// A ledger that cannot be written never lets a spam action act blind: each message of a burst is
// marked or moved exactly once, none is lost, and the trouble is warned of once.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine_fixture.h"
#include "processing/ledger/ledger.h"
#include "testsupport/testsupport.h"
#include "testsupport/tmpfs_mount.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using namespace std::chrono_literals;
using test::Occurrences;
using test::ReadFile;
using test::WaitFor;

// The result is the raw status from std::system, which is 0 only when the shell ran the command
// and it exited with 0. Callers put the path in single quotes themselves, so a state path must not
// contain one.
int Run(const std::string& command) { return std::system(command.c_str()); }

// What keeps the ledger (on its own small file system) from being written, made before the
// burst and lifted after it.
struct Trouble {
  const char* name;
  // Called while no engine is running, so the next engine meets the trouble from its very first
  // access to the ledger.
  std::function<void(test::TmpfsMount& state)> begin;
  // Runs in the test and again in the fixture's destructor, so it has to bear a second call, or a
  // call with no begin before it: removing a missing filler only returns false, and resetting an
  // empty pointer does nothing.
  std::function<void(test::TmpfsMount& state)> end;
};

// Another connection, as an administrator's sqlite3 session, holding a write transaction.
std::unique_ptr<SqliteDb> gHolder;

const Trouble kTroubles[] = {
    {"immutable ledger file",
     [](test::TmpfsMount& state) { ASSERT_EQ(Run("chattr +i '" + state.path() + "/norvane.db'"), 0); },
     [](test::TmpfsMount& state) { Run("chattr -i '" + state.path() + "/norvane.db'"); }},
    {"full file system under the ledger", [](test::TmpfsMount& state) { state.FillUp(); },
     [](test::TmpfsMount& state) { std::filesystem::remove(state.path() + "/.filler"); }},
    {"write transaction held by another connection",
     [](test::TmpfsMount& state) {
       // The connection lives in a global because begin and end are separate lambdas without
       // captures, and the lock must last from one to the other.
       gHolder = std::make_unique<SqliteDb>(state.path() + "/norvane.db");
       // IMMEDIATE takes SQLite's write lock at once. A plain BEGIN would wait for the first
       // write, and the engine could still write its ledger meanwhile.
       gHolder->exec("BEGIN IMMEDIATE");
     },
     [](test::TmpfsMount&) { gHolder.reset(); }},
};

// Three troubles times two actions make six runs of the one test below.
class LedgerTroubleTest : public EngineTest, public ::testing::WithParamInterface<std::tuple<Trouble, TSpamAction>> {
 protected:
  // Only the state directory lies on the small mount. The move directory stays under home, so
  // filling the mount hits the ledger and not the moved messages.
  LedgerTroubleTest() {
    paths.StateDir = state.path() + "/";
    settings.SpamAction = std::get<1>(GetParam());
    std::filesystem::create_directories(home.path() + "/spam");
    settings.MoveDir = home.path() + "/spam";
  }
  // A failed ASSERT leaves the test body early, so the trouble is lifted here too. The engine must
  // go before the mount: state is a member of this class and is destroyed before the base's
  // engine_, which would otherwise still have its ledger there.
  ~LedgerTroubleTest() override {
    trouble().end(state);
    engine_.reset();
  }
  const Trouble& trouble() const { return std::get<0>(GetParam()); }

  test::TmpfsMount state{"2m"};
};

std::string NameOf(const ::testing::TestParamInfo<std::tuple<Trouble, TSpamAction>>& info) {
  std::string name = std::get<0>(info.param).name;
  // GoogleTest takes only letters, digits and underscores in a test name: "immutable ledger file"
  // with the mark action becomes "immutable_ledger_file_mark".
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name + (std::get<1>(info.param) == kMoveAction ? "_move" : "_mark");
}

// GoogleTest finds this overload through the argument's namespace and prints the name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const Trouble& trouble, std::ostream* out) { *out << trouble.name; }

INSTANTIATE_TEST_SUITE_P(Troubles, LedgerTroubleTest,
                         ::testing::Combine(::testing::ValuesIn(kTroubles),
                                            ::testing::Values(kMarkAction, kMoveAction)),
                         NameOf);

TEST_P(LedgerTroubleTest, EveryMessageOfABurstIsActedOnOnceAndTheTroubleIsWarnedOnce) {
  if (!state.mounted()) GTEST_SKIP() << "mounting a file system needs root";
  // The ledger exists and has been written, as after earlier runs.
  restart().StartMonitor();
  drop("earlier.msg", "ham from an earlier run");
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.ProcessedCount == 1 && drained(); }));
  engine_.reset();
  // The ham stayed in the inbox. Left there, it would break the check for an empty inbox after the
  // move action.
  std::filesystem::remove(inbox + "/earlier.msg");

  trouble().begin(state);
  Engine& running = restart();
  running.book().retries().setPauses({50ms});
  // Connected before the monitor starts, so a warning given during the start is counted as well.
  QSignalSpy warnings(&running, &Engine::warning);
  running.StartMonitor();
  std::vector<std::string> burst;
  for (int i = 0; i < 10; ++i)
    burst.push_back(drop("spam" + std::to_string(i) + ".msg", "SPAM number " + std::to_string(i)));
  // Scanned meanwhile, none acted on blind.
  ASSERT_TRUE(WaitFor([&] { return running.faces().counters.ProcessedCount >= 2; }, 60s));
  // Read at the original paths: until the trouble is lifted, no message may have been marked,
  // moved or renamed.
  for (size_t i = 0; i < burst.size(); ++i) EXPECT_EQ(ReadFile(burst[i]), "SPAM number " + std::to_string(i));
  trouble().end(state);

  // Counts a marked message once however many flags it carries. A double mark therefore does not
  // end the wait early or block it; the exact count is checked afterwards.
  const auto actedOn = [&] {
    size_t done = 0;
    for (size_t i = 0; i < burst.size(); ++i) {
      const std::string body = "SPAM number " + std::to_string(i);
      if (settings.SpamAction == kMarkAction)
        done += Occurrences(ReadFile(nowAt(burst[i], body)), "X-Spam-Flag: YES") > 0;
    }
    return settings.SpamAction == kMarkAction ? done : moved().size();
  };
  // All three conditions are needed: with work still queued or a retry still booked, a second
  // action could come after the checks below.
  ASSERT_TRUE(WaitFor([&] { return actedOn() == burst.size() && drained() && running.book().retries().empty(); }, 60s));
  if (settings.SpamAction == kMarkAction) {
    for (size_t i = 0; i < burst.size(); ++i)
      EXPECT_EQ(Occurrences(ReadFile(nowAt(burst[i], "SPAM number " + std::to_string(i))), "X-Spam-Flag: YES"), 1u)
          << i;
  } else {
    for (const std::string& name : moved())
      EXPECT_EQ(Occurrences(ReadFile(settings.MoveDir + "/" + name), "X-Spam-Flag: YES"), 1u) << name;
    EXPECT_EQ(test::ListDir(inbox).size(), 0u);
  }
  std::string said;
  for (const QList<QVariant>& warning : warnings) said += warning[0].value<std::string>() + "\n";
  EXPECT_EQ(warnings.count(), 1) << said;
  EXPECT_EQ(said.find("ROLLBACK"), std::string::npos) << "the real error, not the rollback's";

  // A later run takes none of them, nor their copies, for a new arrival.
  const size_t before = moved().size();
  Engine& later = restart();
  later.StartMonitor();
  // The sentinel gives the wait something to see. Waiting for a count of zero would succeed at
  // once, before the engine had looked at the old messages; with it, a count of exactly 1 shows
  // that nothing else was taken.
  drop("sentinel.msg", "ham");
  ASSERT_TRUE(
      WaitFor([&] { return later.faces().counters.ProcessedCount >= 1 && drained() && !later.book().catchingUp(); }));
  EXPECT_EQ(later.faces().counters.ProcessedCount, 1);
  EXPECT_EQ(moved().size(), before);
}

}  // namespace
}  // namespace norvane
