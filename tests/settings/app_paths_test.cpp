/*
 * Checks how the program's directories are derived from its start environment and what a start
 * creates in them. HomeFor chooses a home, PrepareHome puts the shipped preferences into it,
 * MakeRuntimePaths derives the file paths, and RunSetup yields paths and settings for a whole run.
 * Apart from the test of this process's own environment, the values are handed in, so no
 * environment variable has to be changed. Scopes matter here: the lock and the private directory
 * must be gone once their owner is destroyed.
 */
#include "settings/app_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "settings/run_setup.h"
#include "testsupport/testsupport.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

TEST(RuntimePaths, HomeAndTemporaryDirectoryFromTheEnvironment) {
  test::TempHome home;
  const std::string dir = home.path();
  const std::string file = home.write("plain", "x");
  const std::string program = "/opt/norvane/bin/norvane";
  // Both results end in one slash, whether the value had one or not. A value that is not an
  // existing directory counts as unset: the home becomes the program's directory, since no user
  // home is given either, and the temporary directory becomes /tmp/.
  const struct {
    const char* what;
    std::string value;  // for NORVANE_HOME and TMPDIR alike
    std::string appDir;
    std::string tempDir;
  } cases[] = {
      {"unset", "", "/opt/norvane/bin/", "/tmp/"},
      {"a directory", dir, dir + "/", dir + "/"},
      {"a directory with its slash", dir + "/", dir + "/", dir + "/"},
      {"kept as named, not resolved", dir + "/..", dir + "/../", dir + "/../"},
      {"a directory that does not exist", dir + "/missing", "/opt/norvane/bin/", "/tmp/"},
      {"a file", file, "/opt/norvane/bin/", "/tmp/"},
  };
  for (const auto& c : cases) {
    const StartEnvironment env{c.value, c.value, program};
    EXPECT_EQ(AppDirFor(env), c.appDir) << c.what;
    EXPECT_EQ(TempDirFor(env), c.tempDir) << c.what;
  }
}

// A place with an installed copy (<prefix>/bin/norvane beside <prefix>/share/norvane/user_prefs.txt),
// a build tree, and a user's home.
struct Places {
  // Must stay the first member: the strings below are initialised in order of declaration and
  // write into it.
  test::TempHome root;
  std::string installed = root.write("usr/bin/norvane", "");
  std::string shipped = root.write("usr/share/norvane/user_prefs.txt", "shipped");
  std::string built = root.write("build/norvane", "");
  std::string builtWithPrefs = root.write("built/norvane", "");
  std::string builtPrefs = root.write("built/user_prefs.txt", "built");
  std::string user = root.path() + "/home/ann";
  std::string named = root.path() + "/named";
  Places() {
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(named);
  }
};

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  // Names are cut after dir, so a dir ending in a slash gives names without a leading one. The
  // iterator throws if dir does not exist, so an empty result also proves that the directory is
  // there.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    names.insert(entry.path().string().substr(dir.size()));
  return names;
}

// The order of choice is NORVANE_HOME, systemd's directories, the user's home, then the program's
// directory. The user's home applies to an installed copy or a program directory that cannot be
// written; a build tree keeps its files beside the program even when XDG_CONFIG_HOME is set. From
// the list /var/lib/norvane:/var/lib/more only the first entry is used, and a service run without
// state or log directories puts both in the configuration directory.
TEST(RuntimePaths, HomeChosenInOrder) {
  Places p;
  const std::string r = p.root.path();
  const std::string user = p.user + "/.config/norvane/";
  const std::string xdg = r + "/xdg/norvane/";
  const struct {
    const char* what;
    // Filled by position: NORVANE_HOME, TMPDIR, the program file, systemd's configuration, state
    // and log directories, XDG_CONFIG_HOME, the user's home.
    StartEnvironment env;
    HomeKind kind;
    std::string config, state, logs, shipped;
  } cases[] = {
      {"NORVANE_HOME first",
       {p.named, "", p.installed, "/etc/norvane", "", "", r + "/xdg", p.user},
       HomeKind::Named,
       p.named + "/",
       p.named + "/",
       p.named + "/",
       p.shipped},
      {"NORVANE_HOME with a build tree's program",
       {p.named, "", p.builtWithPrefs, "", "", "", "", p.user},
       HomeKind::Named,
       p.named + "/",
       p.named + "/",
       p.named + "/",
       p.builtPrefs},
      {"a service run: systemd's directories, the first of a list",
       {"", "", p.installed, "/etc/norvane", "/var/lib/norvane:/var/lib/more", "/var/log/norvane", "", p.user},
       HomeKind::Service,
       "/etc/norvane/",
       "/var/lib/norvane/",
       "/var/log/norvane/",
       ""},
      {"a service run with a configuration directory only",
       {"", "", p.built, "/etc/norvane/", "", "", "", ""},
       HomeKind::Service,
       "/etc/norvane/",
       "/etc/norvane/",
       "/etc/norvane/",
       ""},
      {"an installed copy: XDG_CONFIG_HOME",
       {"", "", p.installed, "", "", "", r + "/xdg", p.user},
       HomeKind::User,
       xdg,
       xdg,
       xdg,
       p.shipped},
      {"an installed copy: ~/.config",
       {"", "", p.installed, "", "", "", "", p.user},
       HomeKind::User,
       user,
       user,
       user,
       p.shipped},
      {"a relative XDG_CONFIG_HOME is ignored",
       {"", "", p.installed, "", "", "", "xdg", p.user},
       HomeKind::User,
       user,
       user,
       user,
       p.shipped},
      {"a program directory that cannot be written",
       {"", "", r + "/missing/bin/norvane", "", "", "", "", p.user},
       HomeKind::User,
       user,
       user,
       user,
       ""},
      {"an installed copy without a user home",
       {"", "", p.installed, "", "", "", "", ""},
       HomeKind::ProgramDirectory,
       r + "/usr/bin/",
       r + "/usr/bin/",
       r + "/usr/bin/",
       ""},
      {"a build tree",
       {"", "", p.built, "", "", "", r + "/xdg", p.user},
       HomeKind::ProgramDirectory,
       r + "/build/",
       r + "/build/",
       r + "/build/",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Home home = HomeFor(c.env);
    EXPECT_EQ(home.Kind, c.kind);
    EXPECT_EQ(home.Config, c.config);
    EXPECT_EQ(home.State, c.state);
    EXPECT_EQ(home.Logs, c.logs);
    EXPECT_EQ(home.ShippedUserPrefs, c.shipped);
    EXPECT_EQ(AppDirFor(c.env), c.config);
  }
}

TEST(RuntimePaths, FirstStartOfAUserHomeWritesOnlyTheShippedPreferences) {
  Places p;
  // TMPDIR is the root, outside the home, so the private directory does not show up among the
  // home's entries.
  const StartEnvironment env{"", p.root.path(), p.installed, "", "", "", "", p.user};
  const std::string home = p.user + "/.config/norvane/";
  std::string privateDir;
  {
    RunSetup setup(env);
    privateDir = setup.paths.PrivateTempDir;
    EXPECT_EQ(setup.paths.AppDir, home);
    EXPECT_EQ(setup.settings.UserPrefs, home + "user_prefs.txt");
    EXPECT_EQ(setup.settings.LogFile, home + "norvane.log");
    // The run's lock lives only as long as the run.
    EXPECT_EQ(Entries(home), (std::set<std::string>{"norvane.lock", "user_prefs.txt"}));
    EXPECT_EQ(test::ReadFile(home + "user_prefs.txt"), "shipped");
    struct stat st {};
    ASSERT_EQ(::stat(home.c_str(), &st), 0);
    // The mask keeps the set-id and sticky bits as well, so the mode must be exactly 0700, with
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  EXPECT_FALSE(test::FileExists(privateDir));
  // The lock is gone, and merely starting has written neither norvane.ini nor a log.
  EXPECT_EQ(Entries(home), std::set<std::string>{"user_prefs.txt"});

  // The user's own preferences stay as they are at the next start.
  p.root.write("home/ann/.config/norvane/user_prefs.txt", "mine");
  RunSetup again(env);
  EXPECT_EQ(test::ReadFile(home + "user_prefs.txt"), "mine");
  EXPECT_EQ(Entries(home), (std::set<std::string>{"norvane.lock", "user_prefs.txt"}));
}

TEST(RuntimePaths, OnlyANewNamedHomeGetsTheShippedPreferences) {
  Places p;
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // in the home before the start
    std::string prefs;                                       // its user_prefs.txt after it; "-": none
  } cases[] = {
      {"a new home", {}, "shipped"},
      {"a home with settings of its own", {{"norvane.ini", "[settings]\r\n"}}, "-"},
      {"a home with preferences of its own", {{"user_prefs.txt", "mine"}}, "mine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempHome home;
    for (const auto& [name, content] : c.files) home.write(name, content);
    // The directory exists in all three cases; what it holds decides, so an empty one counts as
    // new.
    PrepareHome(HomeFor({home.path(), "", p.installed}));
    const std::string prefs = home.file("user_prefs.txt");
    EXPECT_EQ(test::FileExists(prefs) ? test::ReadFile(prefs) : "-", c.prefs);
  }
}

TEST(RuntimePaths, ServiceRunKeepsConfigurationStateAndLogsApart) {
  Places p;
  const std::string r = p.root.path();
  for (const char* dir : {"etc", "state", "logs"}) std::filesystem::create_directories(r + "/" + dir);
  // TMPDIR is empty and a user home is given: the private directory must then go to the state
  // directory, and systemd's directories must win over the user's home.
  const StartEnvironment env{"", "", p.installed, r + "/etc", r + "/state", r + "/logs", "", p.user};
  RunSetup setup(env);
  EXPECT_EQ(setup.paths.AppDir, r + "/etc/");
  EXPECT_EQ(setup.paths.StateDirectory(), r + "/state/");
  EXPECT_EQ(setup.paths.LogDirectory(), r + "/logs/");
  EXPECT_EQ(setup.paths.DebugLogFile, r + "/logs/debug.log");
  EXPECT_EQ(setup.settings.LogFile, r + "/logs/norvane.log");
  EXPECT_EQ(setup.settings.UserPrefs, r + "/etc/user_prefs.txt");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // rest of the name is unique to the run.
  EXPECT_EQ(setup.paths.PrivateTempDir.rfind(r + "/state/norvane-", 0), 0u) << setup.paths.PrivateTempDir;
  // Checked while the run is still alive, so not even its lock may lie in the configuration or log
  // directory.
  EXPECT_TRUE(Entries(r + "/etc").empty());
  EXPECT_TRUE(Entries(r + "/logs").empty());
  EXPECT_FALSE(test::FileExists(p.user + "/.config"));
}

TEST(RuntimePaths, ThisProcess) {
  const StartEnvironment env = StartEnvironment::OfThisProcess();
  // Holds only while the test program is named test_settings.
  EXPECT_TRUE(env.ProgramFile.ends_with("/test_settings")) << env.ProgramFile;
  const char* tmpdir = std::getenv("TMPDIR");
  EXPECT_EQ(env.TmpDir, tmpdir ? tmpdir : "");
}

TEST(RuntimePaths, PrivateDirectoryHoldsTheOutputAndGoesAtTheEnd) {
  test::TempHome home;
  const std::string outside = home.write("outside.txt", "keep");
  const StartEnvironment env{home.path(), home.path(), "/opt/norvane"};
  std::string privateDir;
  {
    PrivateTempDirectory owner(TempDirFor(env));
    const RuntimePaths paths = MakeRuntimePaths(env, owner);
    privateDir = owner.path();
    EXPECT_EQ(paths.AppDir, home.path() + "/");
    EXPECT_EQ(paths.TempDir, home.path() + "/");
    EXPECT_EQ(paths.PrivateTempDir, privateDir);
    EXPECT_EQ(paths.SaTempFile, privateDir + "sa.tmp");
    EXPECT_EQ(paths.DebugLogFile, home.path() + "/debug.log");
    EXPECT_FALSE(paths.DebugMode);
    EXPECT_EQ(privateDir.rfind(home.path() + "/", 0), 0u);

    struct stat st {};
    ASSERT_EQ(::stat(privateDir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // What the run leaves inside goes with it; what a link points to does not.
    home.write(privateDir.substr(home.path().size() + 1) + "sa.tmp", "output");
    // The path is given relative to the home, so the home's path and one slash are cut off: with
    // home /h, /h/x/ becomes x/. The nested file makes the removal go down into subdirectories.
    home.write(privateDir.substr(home.path().size() + 1) + "sub/more", "output");
    ASSERT_EQ(::symlink(outside.c_str(), (privateDir + "link").c_str()), 0);
    // The second directory exists together with the first and is removed at the end of this
    // statement.
    EXPECT_NE(PrivateTempDirectory(TempDirFor(env)).path(), privateDir) << "names must be unique";
  }
  EXPECT_FALSE(test::FileExists(privateDir));
  EXPECT_EQ(test::ReadFile(outside), "keep");
}

TEST(RuntimePaths, PrivateDirectoryFailureRaisesTheSystemError) {
  test::TempHome home;
  try {
    // A missing parent is not created; the constructor must raise the text for ENOENT.
    PrivateTempDirectory owner(home.path() + "/missing/");
    ADD_FAILURE() << "made " << owner.path();
  } catch (const NorvaneError& e) {
    EXPECT_EQ(std::string(e.what()), SystemErrorText(ENOENT));
  }
}

}  // namespace
}  // namespace norvane
