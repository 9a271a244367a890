// The dispatcher's memory across reads, driven batch by batch: real directories and watches, with
// the events that a race would bring written out, so each race happens every time.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "monitor/change_dispatcher.h"
#include "monitor/notify_filter.h"
#include "monitor/watch_tree.h"
#include "monitor_fixture.h"
#include "testsupport/testsupport.h"
#include "tools/unique_fd.h"

namespace norvane::test {
namespace {

class DispatcherRaces : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(inotify_.valid());
    ASSERT_TRUE(dispatcher_.WatchInitialTree());
    rootWd_ = WdOf("");
  }

  // Everything the kernel has queued so far (it queues during the system call itself).
  std::vector<InotifyEvent> Queued() {
    std::vector<InotifyEvent> events;
    char buffer[8192];
    for (ssize_t n; (n = ::read(inotify_.get(), buffer, sizeof buffer)) > 0;) {
      AppendInotifyEvents(buffer, static_cast<std::size_t>(n), events);
    }
    return events;
  }

  // The watch of a watched directory, learnt from a real event in it.
  int WdOf(const std::string& directory) {
    Queued();
    const std::string probe = root_.file(directory.empty() ? ".probe" : directory + "/.probe");
    Touch(probe);
    const std::vector<InotifyEvent> events = Queued();
    Remove(probe);
    Queued();
    return events.empty() ? -1 : events.front().wd;
  }

  static InotifyEvent Event(int wd, std::uint32_t mask, const std::string& name, std::uint32_t cookie = 0) {
    return {wd, mask, cookie, name};
  }

  TempHome root_;
  UniqueFd inotify_{::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
  const TFilter filter_{nfFILE_NAME};
  WatchTree tree_{inotify_.get(), root_.path(), WatchMask(filter_, true)};
  std::vector<Change> changes_;
  std::vector<std::string> warnings_;
  ChangeDispatcher dispatcher_{tree_,
                               filter_,
                               true,
                               root_.path(),
                               [this](TAction action, const std::string& name) {
                                 changes_.push_back({action, name});
                               },
                               [this](const std::string& text) { warnings_.push_back(text); }};
  int rootWd_ = -1;
};

// The file was made after the new directory's watch was placed and before its scan: the scan
// reports it, and its creation event may still be queued. Only a read that empties the queue
// shows it cannot come any more; a creation after that is a new file.
TEST_F(DispatcherRaces, FileSeenByScanIsNotReportedAgainByItsLateEvent) {
  for (const bool queueEmptiedBetween : {false, true}) {
    SCOPED_TRACE(queueEmptiedBetween ? "queue emptied in between" : "queue not yet emptied");
    changes_.clear();
    const std::string a = queueEmptiedBetween ? "b" : "a";
    MakeDir(root_.file(a));
    Touch(root_.file(a + "/x"));
    EXPECT_FALSE(dispatcher_.DispatchChanges(Queued(), false));
    const int wd = WdOf(a);
    dispatcher_.DispatchChanges({Event(rootWd_, IN_CREATE, "unrelated")}, queueEmptiedBetween);
    dispatcher_.DispatchChanges({Event(wd, IN_CREATE, "x")}, true);

    std::vector<Change> expected{{faADDED, a + "/x"}, {faADDED, "unrelated"}};
    if (queueEmptiedBetween) expected.push_back({faADDED, a + "/x"});
    EXPECT_EQ(changes_, expected);
  }
}

TEST_F(DispatcherRaces, FileReplacedAfterTheScanIsReportedAgain) {
  MakeDir(root_.file("a"));
  Touch(root_.file("a/x"));
  dispatcher_.DispatchChanges(Queued(), false);
  const int wdA = WdOf("a");
  dispatcher_.DispatchChanges({Event(wdA, IN_DELETE, "x"), Event(wdA, IN_CREATE, "x")}, true);
  EXPECT_EQ(changes_, (std::vector<Change>{{faADDED, "a/x"}, {faREMOVED, "a/x"}, {faADDED, "a/x"}}));
}

// The directory "a" is made, left and made again before the dispatcher reads a single event:
// every creation event of "a" finds the directory as it is now. Each file is reported once, the
// one that left under the name it has now, and the watches follow the directories.
struct RemadeDirectory {
  const char* name;
  void (*leave)(const TempHome& root, const TempHome& elsewhere);
  std::vector<Change> expected;
};

void PrintTo(const RemadeDirectory& c, std::ostream* out) { *out << c.name; }

class DispatcherRemadeDirectory : public DispatcherRaces, public ::testing::WithParamInterface<RemadeDirectory> {};

const RemadeDirectory kRemade[] = {
    {"Removed",
     [](const TempHome& root, const TempHome&) {
       Remove(root.file("a/x"));
       ASSERT_EQ(::rmdir(root.file("a").c_str()), 0);
     },
     {{faADDED, "a/y"}, {faADDED, "a/later"}}},
    {"MovedOut",
     [](const TempHome& root, const TempHome& elsewhere) { Move(root.file("a"), elsewhere.file("a")); },
     {{faADDED, "a/y"}, {faADDED, "a/later"}}},
    {"RenamedInTheTree",
     [](const TempHome& root, const TempHome&) { Move(root.file("a"), root.file("b")); },
     {{faADDED, "a/y"}, {faADDED, "b/x"}, {faADDED, "a/later"}, {faADDED, "b/later"}}},
};

TEST_P(DispatcherRemadeDirectory, ReportsEachFileOnceAndWatchesWhatIsThere) {
  const RemadeDirectory& c = GetParam();
  TempHome elsewhere;
  MakeDir(root_.file("a"));
  Touch(root_.file("a/x"));
  c.leave(root_, elsewhere);
  MakeDir(root_.file("a"));
  Touch(root_.file("a/y"));
  if (dispatcher_.DispatchChanges(Queued(), true)) dispatcher_.FlushHeld();

  Touch(root_.file("a/later"));
  if (FileExists(root_.file("b"))) Touch(root_.file("b/later"));
  if (dispatcher_.DispatchChanges(Queued(), true)) dispatcher_.FlushHeld();
  EXPECT_EQ(changes_, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DispatcherRemadeDirectory, ::testing::ValuesIn(kRemade),
                         [](const auto& info) { return std::string(info.param.name); });

struct SplitMove {
  const char* name;
  std::vector<std::vector<InotifyEvent>> reads;  // wd 0 stands for the watched directory
  bool flushAfter;                               // the hold time passes after the last read
  std::vector<Change> expected;
};

void PrintTo(const SplitMove& c, std::ostream* out) { *out << c.name; }

class DispatcherSplitMoves : public DispatcherRaces, public ::testing::WithParamInterface<SplitMove> {};

const SplitMove kSplitMoves[] = {
    {"SecondHalfInTheNextRead",
     {{{0, IN_MOVED_FROM, 7, "x"}}, {{0, IN_MOVED_TO, 7, "y"}}},
     false,
     {{faRENAMED_OLD_NAME, "x"}, {faRENAMED_NEW_NAME, "y"}}},
    {"SecondHalfAfterAnotherChange",
     {{{0, IN_MOVED_FROM, 7, "x"}, {0, IN_CREATE, 0, "z"}}, {{0, IN_MOVED_TO, 7, "y"}}},
     false,
     {{faRENAMED_OLD_NAME, "x"}, {faRENAMED_NEW_NAME, "y"}, {faADDED, "z"}}},
    {"NoSecondHalfInTheNextRead",
     {{{0, IN_MOVED_FROM, 7, "x"}}, {{0, IN_CREATE, 0, "z"}}},
     false,
     {{faREMOVED, "x"}, {faADDED, "z"}}},
    {"NoFurtherRead", {{{0, IN_MOVED_FROM, 7, "x"}}}, true, {{faREMOVED, "x"}}},
};

TEST_P(DispatcherSplitMoves, PairsAcrossOneReadAndKeepsTheOrder) {
  const SplitMove& c = GetParam();
  bool holding = false;
  for (std::vector<InotifyEvent> read : c.reads) {
    for (InotifyEvent& event : read) event.wd = rootWd_;
    holding = dispatcher_.DispatchChanges(read, true);
  }
  EXPECT_EQ(holding, c.flushAfter);
  if (c.flushAfter) dispatcher_.FlushHeld();
  EXPECT_EQ(changes_, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DispatcherSplitMoves, ::testing::ValuesIn(kSplitMoves),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane::test
