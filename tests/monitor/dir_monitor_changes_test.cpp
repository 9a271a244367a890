// What the monitor reports for each kind of change on a real directory tree.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "monitor/dir_monitor.h"
#include "monitor/notify_filter.h"
#include "monitor_fixture.h"
#include "testsupport/testsupport.h"

namespace norvane::test {
namespace {

struct Places {
  std::string root;     // the watched directory
  // Move() uses rename(), which works only within one file system, so both directories must share
  // one.
  std::string outside;  // a directory outside the watched tree
  std::string in(const std::string& name) const { return root + "/" + name; }
  std::string out(const std::string& name) const { return outside + "/" + name; }
};

struct ChangeCase {
  const char* name;
  std::function<void(const Places&)> before;  // the disk at activation
  std::function<void(const Places&)> change;  // done while the monitor is active
  // In the order of reporting, with names relative to root. The closing fence is not listed here;
  // the test adds it.
  std::vector<Change> expected;
  // Rows that leave out the last fields get these values: the top directory alone, file names only
  // and every action.
  bool subtree = false;
  TFilter notify{nfFILE_NAME};
  TActionFilter actions = TActionFilter::all();
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

void Nothing(const Places&) {}

// The rows are filled by position, so a row that sets notify must also spell out subtree, even
// when it is false.
const ChangeCase kCases[] = {
    {"Create", Nothing, [](const Places& p) { Touch(p.in("x.msg")); }, {{faADDED, "x.msg"}}},
    {"Delete",
     [](const Places& p) { Touch(p.in("x.msg")); },
     [](const Places& p) { Remove(p.in("x.msg")); },
     {{faREMOVED, "x.msg"}}},
    {"Modify",
     [](const Places& p) { Touch(p.in("x.msg")); },
     [](const Places& p) { Append(p.in("x.msg"), "more"); },
     {{faMODIFIED, "x.msg"}},
     false,
     {nfFILE_NAME, nfLAST_WRITE}},
    {"RenameInOneDirectory",
     [](const Places& p) { Touch(p.in("x.msg.sa")); },
     [](const Places& p) { Move(p.in("x.msg.sa"), p.in("x.msg")); },
     {{faRENAMED_OLD_NAME, "x.msg.sa"}, {faRENAMED_NEW_NAME, "x.msg"}}},
    {"MoveBetweenDirectories",
     [](const Places& p) {
       // Crossing directories turns the rename into a removal and an addition, where a rename
       // within one directory gives the pair of old and new name.
       MakeDir(p.in("tmp"));
       MakeDir(p.in("new"));
       Touch(p.in("tmp/m"));
     },
     [](const Places& p) { Move(p.in("tmp/m"), p.in("new/m")); },
     {{faREMOVED, "tmp/m"}, {faADDED, "new/m"}},
     true},
    {"MovedInFromOutside",
     [](const Places& p) { Touch(p.out("x.msg")); },
     [](const Places& p) { Move(p.out("x.msg"), p.in("x.msg")); },
     {{faADDED, "x.msg"}}},
    {"MovedOut",
     [](const Places& p) { Touch(p.in("x.msg")); },
     [](const Places& p) { Move(p.in("x.msg"), p.out("x.msg")); },
     {{faREMOVED, "x.msg"}}},
    {"FileInExistingSubdirectory",
     [](const Places& p) {
       MakeDir(p.in("d1"));
       MakeDir(p.in("d1/d2"));
     },
     [](const Places& p) { Touch(p.in("d1/d2/x.msg")); },
     {{faADDED, "d1/d2/x.msg"}},
     true},
    {"SubdirectoryIgnoredWithoutSubtree",
     [](const Places& p) {
       Touch(p.in("old.msg"));
       MakeDir(p.in("d"));
     },
     [](const Places& p) { Touch(p.in("d/x.msg")); },
     {}},
    {"RenamedDirectoryKeepsNamesRight",
     [](const Places& p) { MakeDir(p.in("d")); },
     [](const Places& p) {
       // An inotify watch stays with the directory when it is renamed, so the later file must come
       // out as e/x.msg and not under the old name d.
       Move(p.in("d"), p.in("e"));
       Touch(p.in("e/x.msg"));
     },
     {{faRENAMED_OLD_NAME, "d"}, {faRENAMED_NEW_NAME, "e"}, {faADDED, "e/x.msg"}},
     true,
     {nfFILE_NAME, nfDIR_NAME}},
    {"DirectoryMovedOutIsNoLongerWatched",
     [](const Places& p) { MakeDir(p.in("d")); },
     [](const Places& p) {
       // The watch would go along with the directory, so the monitor has to give it up or d/x.msg
       // would still be reported.
       Move(p.in("d"), p.out("d"));
       Touch(p.out("d/x.msg"));
     },
     {{faREMOVED, "d"}},
     true,
     {nfFILE_NAME, nfDIR_NAME}},
    {"DirectoryMovedInReportsItsFiles",
     [](const Places& p) {
       // The file is in place before the move, so the kernel sends no event for it; its report has
       // to come from looking into the directory. d itself is left out because only file names are
       // asked for.
       MakeDir(p.out("d"));
       Touch(p.out("d/x.msg"));
     },
     [](const Places& p) { Move(p.out("d"), p.in("d")); },
     {{faADDED, "d/x.msg"}},
     true},
    {"LinkToDirectoryIsNotFollowed",
     [](const Places& p) {
       // One link exists at activation and one is made later, to cover both ways a directory can
       // come under watch. Following either would report x.msg under the link's name.
       MakeDir(p.out("t"));
       ASSERT_EQ(::symlink(p.out("t").c_str(), p.in("old-link").c_str()), 0);
     },
     [](const Places& p) {
       ASSERT_EQ(::symlink(p.out("t").c_str(), p.in("new-link").c_str()), 0);
       Touch(p.out("t/x.msg"));
     },
     {{faADDED, "new-link"}},
     true},
    {"NameBytesPassUnchanged",
     Nothing,
     [](const Places& p) {
       Touch(p.in("a\"; rm -rf ~; \".msg"));
       // The bytes ff and fe never occur in UTF-8, so a conversion to text on the way would alter
       // the name.
       Touch(p.in("\xff\xfe latin1 \xe9.msg"));
       Remove(p.in("\xff\xfe latin1 \xe9.msg"));  // a name the temporary directory cannot remove
     },
     {{faADDED, "a\"; rm -rf ~; \".msg"},
      {faADDED, "\xff\xfe latin1 \xe9.msg"},
      {faREMOVED, "\xff\xfe latin1 \xe9.msg"}}},
    {"OnlyAdditions",
     [](const Places& p) {
       Touch(p.in("a"));
       Touch(p.in("b"));
     },
     [](const Places& p) {
       // These steps modify, rename and remove, and the action filter drops all of it. The new
       // name c does not count as an addition.
       Append(p.in("a"), "more");
       Move(p.in("a"), p.in("c"));
       Remove(p.in("b"));
       Touch(p.in("n"));
     },
     {{faADDED, "n"}},
     false,
     {nfFILE_NAME, nfLAST_WRITE},
     {faADDED}},
    {"DirectoryNamesOnly",
     Nothing,
     [](const Places& p) {
       // Made first, so that a wrong report of f would stand before d in the list and fail the
       // comparison.
       Touch(p.in("f"));
       MakeDir(p.in("d"));
     },
     {{faADDED, "d"}},
     false,
     {nfDIR_NAME}},
    {"CreationOnly",
     [](const Places& p) { Touch(p.in("old")); },
     [](const Places& p) {
       Remove(p.in("old"));
       MakeDir(p.in("d"));
       Touch(p.in("f"));
     },
     {{faADDED, "d"}, {faADDED, "f"}},
     false,
     {nfCREATION}},
    {"WritesOnly",
     [](const Places& p) { Touch(p.in("e")); },
     [](const Places& p) {
       // Creates f without writing a byte, so f must not count as modified.
       Touch(p.in("f"));
       Append(p.in("e"), "more");
     },
     {{faMODIFIED, "e"}},
     false,
     {nfLAST_WRITE}},
    {"AttributesOnly",
     [](const Places& p) { Touch(p.in("e")); },
     [](const Places& p) {
       Touch(p.in("f"));
       ASSERT_EQ(::chmod(p.in("e").c_str(), 0600), 0);
     },
     {{faMODIFIED, "e"}},
     false,
     {nfATTRIBUTES}},
};

class MonitorChanges : public ::testing::TestWithParam<ChangeCase> {};

// Where the filters let file creations through, a last file "zz-fence" follows the change: once it
// is reported everything before it has been, so nothing extra can hide behind a timely wait.
// The other cases end with a change of their own kind.
TEST_P(MonitorChanges, ReportsEachChangeOnceInOrder) {
  const ChangeCase& c = GetParam();
  TempHome root, outside;
  const Places places{root.path(), outside.path()};
  c.before(places);
  TDirMonitor monitor;
  monitor.setDirectory(places.root);
  monitor.setWatchSubtree(c.subtree);
  monitor.setFilterNotification(c.notify);
  monitor.setFilterAction(c.actions);
  ChangeRecorder recorder(monitor);
  monitor.setActive(true);

  c.change(places);
  std::vector<Change> expected = c.expected;
  // The fence also gives an empty expectation something to wait for:
  // SubdirectoryIgnoredWithoutSubtree would otherwise wait for 0 changes and return at once.
  if (FilterWants(c.notify, IN_CREATE) && c.actions.contains(faADDED)) {
    Touch(places.in("zz-fence"));
    expected.push_back({faADDED, "zz-fence"});
  }
  recorder.WaitForChanges(expected.size());
  EXPECT_EQ(recorder.changes, expected);
  // The message is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(recorder.warnings.empty()) << recorder.warnings.front();
}

INSTANTIATE_TEST_SUITE_P(Cases, MonitorChanges, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane::test
