// Starting and stopping the monitor: its errors, and that nothing stays open behind it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <memory>

#include "monitor/dir_monitor.h"
#include "monitor_fixture.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"
#include "tools/norvane_error.h"

namespace norvane::test {
namespace {

// Lowers the descriptor limit so that exactly one more descriptor can be opened.
class OneDescriptorLeft {
 public:
  // Walks the descriptor numbers up from 0 and stops at the second free one, which becomes the new
  // limit. With 0 to 4 and 6 open, 5 is the first free number and 7 the second; a limit of 7
  // allows numbers up to 6, so only 5 can still be opened.
  OneDescriptorLeft() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int limit = 0;
    for (int freeSeen = 0;; ++limit) {
      if (::fcntl(limit, F_GETFD) < 0 && ++freeSeen == 2) break;
    }
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(limit);  // every number below it but one is taken
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  // Puts the saved limit back. The descriptor count that follows needs this, as reading
  // /proc/self/fd takes a descriptor of its own.
  ~OneDescriptorLeft() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

struct FailureCase {
  const char* name;
  // A function, because the path depends on a TempHome that exists only once the test body runs.
  std::string (*directory)(const TempHome& home);
  TFilter notify;
  bool starveDescriptors;
  const char* text;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

const FailureCase kFailures[] = {
    {"MissingDirectory",
     [](const TempHome& home) { return home.file("missing"); },
     {nfFILE_NAME},
     false,
     "No se ha encontrado el directorio"},
    {"RegularFile",
     [](const TempHome& home) { return home.write("file", "x"); },
     {nfFILE_NAME},
     false,
     "No se ha encontrado el directorio"},
    {"EmptyDirectoryName",
     [](const TempHome&) { return std::string(); },
     {nfFILE_NAME},
     false,
     "No se ha encontrado el directorio"},
    {"NoDescriptorForTheWatch",
     [](const TempHome& home) { return home.path(); },
     {nfFILE_NAME},
     true,
     "Error en \"CreateIoCompletionPort\""},
    {"NothingToWatch",
     [](const TempHome& home) { return home.path(); },
     {},
     false,
     "Error en \"ReadDirectoryChanges\""},
};

class MonitorActivationFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MonitorActivationFailure, RaisesItsTextStaysInactiveAndKeepsNothingOpen) {
  const FailureCase& c = GetParam();
  TempHome home;
  TDirMonitor monitor;
  monitor.setDirectory(c.directory(home));
  monitor.setWatchSubtree(true);
  monitor.setFilterNotification(c.notify);
  // Counted after the monitor is built and set up, so that whatever construction opened is not
  // blamed on the failed activation.
  const std::size_t before = OpenDescriptorCount();
  // Stays empty when nothing is thrown, which then fails the comparison with the expected text.
  std::string raised;
  {
    // Set up last and dropped with this block, so the low limit covers setActive and nothing after
    // it.
    std::unique_ptr<OneDescriptorLeft> starve;
    if (c.starveDescriptors) starve = std::make_unique<OneDescriptorLeft>();
    try {
      monitor.setActive(true);
    } catch (const NorvaneError& error) {
      raised = error.what();
    }
  }
  EXPECT_EQ(raised, c.text);
  EXPECT_FALSE(monitor.Active());
  EXPECT_EQ(OpenDescriptorCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, MonitorActivationFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

class MonitorLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDir(home_.file("sub"));
    monitor_->setDirectory(home_.path());
    monitor_->setWatchSubtree(true);
    // Qt sets up its event dispatcher's descriptors on first use.
    monitor_->setActive(true);
    monitor_->setActive(false);
    // Taken while the monitor is stopped, so a stopped or destroyed monitor must come back to this
    // number.
    baseline_ = OpenDescriptorCount();
  }

  // A file made now (path inside the home) is reported by the name given.
  void ExpectReported(const std::string& path, const std::string& name) {
    Touch(home_.file(path));
    // Waits for one entry more than are recorded already, so earlier reports do not satisfy it.
    ASSERT_TRUE(recorder_.WaitForChanges(recorder_.changes.size() + 1)) << name;
    EXPECT_EQ(recorder_.changes.back(), (Change{faADDED, name}));
  }
  void ExpectReported(const std::string& name) { ExpectReported(name, name); }

  TempHome home_;
  std::unique_ptr<TDirMonitor> monitor_ = std::make_unique<TDirMonitor>();
  // Declared after monitor_, which it is built from. It keeps a reference, so no wait may follow
  // monitor_.reset().
  ChangeRecorder recorder_{*monitor_};
  std::size_t baseline_ = 0;
};

TEST_F(MonitorLifecycle, WorksOnceTheMissingDirectoryExists) {
  monitor_->setDirectory(home_.file("later"));
  EXPECT_THROW(monitor_->setActive(true), NorvaneError);
  MakeDir(home_.file("later"));
  monitor_->setActive(true);
  EXPECT_TRUE(monitor_->Active());
  // The file lies in later/ on disk but is reported as x.msg, since names are relative to the
  // watched directory.
  ExpectReported("later/x.msg", "x.msg");
}

TEST_F(MonitorLifecycle, RepeatedStateChangesDoNothing) {
  monitor_->setActive(false);
  EXPECT_FALSE(monitor_->Active());
  monitor_->setActive(true);
  const std::size_t active = OpenDescriptorCount();
  monitor_->setActive(true);
  EXPECT_EQ(OpenDescriptorCount(), active);
  ExpectReported("sub/x.msg");
  EXPECT_EQ(recorder_.changes.size(), 1u);
}

TEST_F(MonitorLifecycle, HundredCyclesLeaveNoDescriptorAndStillReport) {
  for (int i = 0; i < 100; ++i) {
    monitor_->setActive(true);
    monitor_->setActive(false);
  }
  // Losing one descriptor per cycle would put this count 100 above the baseline.
  EXPECT_EQ(OpenDescriptorCount(), baseline_);
  monitor_->setActive(true);
  ExpectReported("sub/x.msg");
}

TEST_F(MonitorLifecycle, DestroyingAnActiveMonitorReleasesEverything) {
  monitor_->setActive(true);
  Touch(home_.file("sub/unread.msg"));  // queued, never read
  monitor_.reset();
  EXPECT_EQ(OpenDescriptorCount(), baseline_);
  Touch(home_.file("after.msg"));
  QCoreApplication::processEvents();  // nothing may still listen
}

// The handler stops the monitor in the middle of a batch and starts it again: the rest of that
// batch is not reported, nothing is left open, and the new activation reports on its own.
TEST_F(MonitorLifecycle, HandlerMayStopAndRestartTheMonitor) {
  bool restart = false;
  // Qt calls slots in the order they were connected, so recorder_ has stored the change before
  // this handler stops the monitor.
  QObject::connect(monitor_.get(), &TDirMonitor::OnChange, [&](TDirMonitor* sender, TAction, const std::string&) {
    sender->setActive(false);
    if (restart) sender->setActive(true);
  });
  monitor_->setActive(true);
  Touch(home_.file("a.msg"));
  // Both files exist before the event loop runs, so both events are waiting when the first is
  // handled.
  Touch(home_.file("b.msg"));
  ASSERT_TRUE(recorder_.WaitForChanges(1));
  EXPECT_FALSE(monitor_->Active());
  EXPECT_TRUE(WaitFor([&] { return OpenDescriptorCount() == baseline_; }));
  EXPECT_EQ(recorder_.changes, (std::vector<Change>{{faADDED, "a.msg"}}));

  restart = true;
  monitor_->setActive(true);
  Touch(home_.file("c.msg"));
  Touch(home_.file("d.msg"));
  ASSERT_TRUE(recorder_.WaitForChanges(2));
  EXPECT_TRUE(monitor_->Active());
  // d.msg was made before the restart and must not appear: the list has to be a.msg, c.msg, e.msg,
  // and a report of d.msg would stand where e.msg is expected.
  ExpectReported("e.msg");
  EXPECT_EQ(recorder_.changes[1], (Change{faADDED, "c.msg"}));
}

}  // namespace
}  // namespace norvane::test
