/*
 * Runs installs and uninstalls against a temporary root, so that the unit file, its enabling link
 * and the reported texts can be checked there. Run builds an installation from a target, waits for
 * its finished signal and returns the exit status, while the texts collect in the fixture's
 * messages. Root and messages last for a whole test, so a later Run meets the files and texts of
 * the earlier ones; loops therefore call Clear, unlink the unit, or both. The expected unit is
 * computed from the shipped template, and two tests also let systemd-analyze judge the written
 * file.
 */
#include "service/service_install.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <cerrno>

#include "service/service_sandbox.h"
#include "testsupport/testsupport.h"
#include "testsupport/tmpfs_mount.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::FileExists;
using test::ReadFile;
using test::TempHome;

// No test creates this file. Where systemd-analyze verify reads the unit, the test installs a
// script of its own instead, because verify looks for the program.
const char kProgram[] = "/usr/bin/norvane";
// The slash at the end belongs to the expected text: ExpectedUnit copies it as it stands into
// NORVANE_HOME=/var/lib/norvane/.
const char kHome[] = "/var/lib/norvane/";

std::string InstallFailure(const std::string& error) {
  return "Service \"Norvane\" failed to install with error: \"" + error + "\"";
}
std::string UninstallFailure(const std::string& error) {
  return "Service \"Norvane\" failed to uninstall with error: \"" + error + "\"";
}

// The shipped template, filled in as the install fills it for paths that need no quoting
// and a home whose settings name no path to write.
std::string ExpectedUnit(const std::string& program, const std::string& home) {
  std::string text = ReadFile(test::SourcePath("packaging/norvane.service"));
  // The counts in these replacements are the lengths of the placeholders, 9 for "@PROGRAM@", and
  // must change with them. A placeholder gone from the template makes find return npos, and
  // replace then throws std::out_of_range.
  text.replace(text.find("@PROGRAM@"), 9, program);
  text.replace(text.find("@HOME_LINES@"), 12, "Environment=\"NORVANE_HOME=" + home + "\"");
  text.replace(text.find("@PROTECT_HOME@"), 14, "read-only");
  // 18 characters of placeholder and the line break, so that no empty line stays behind when there
  // is no path to write.
  text.erase(text.find("@READ_WRITE_PATHS@\n"), 19);
  return text;
}

class ServiceInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running at all, so the tests of this fixture need
    // no check of their own for systemctl.
    if (!FileExists("/usr/bin/systemctl")) GTEST_SKIP() << "systemctl is not installed (package systemd)";
  }
  ServiceInstallTarget Target(std::string program = kProgram, std::string home = kHome) const {
    // root.path() is what keeps the run inside the temporary directory. Tests that need
    // WritablePaths or another Systemctl set them on the returned copy.
    return {MakeServiceIdentity("Norvane"), std::move(program), std::move(home), {}, root.path()};
  }
  std::string UnitPath() const { return root.file("etc/systemd/system/Norvane.service"); }
  std::string LinkPath() const { return root.file("etc/systemd/system/multi-user.target.wants/Norvane.service"); }

  // One install or uninstall run to its end: its exit status, -1 when it never ends.
  int Run(const ServiceInstallTarget& target, bool install, bool silent = false) {
    ServiceInstallation installation(target, silent, messages);
    // -1 can mark "not finished" because the tests expect an exit status of 0 or 1.
    int status = -1;
    // Connected before the run starts, so that a finished signal sent from within install() or
    // uninstall() is not missed.
    QObject::connect(&installation, &ServiceInstallation::finished, [&status](int exitStatus) { status = exitStatus; });
    install ? installation.install() : installation.uninstall();
    return test::WaitFor([&status] { return status != -1; }) ? status : -1;
  }
  // The checks compare whole lists, so a text left from an earlier run would make the next
  // comparison fail.
  void Clear() {
    messages.messages.clear();
    messages.errors.clear();
  }

  TempHome root;
  test::RecordingMessages messages;
};

TEST_F(ServiceInstallTest, InstallWritesAndEnablesTheUnitAndUninstallRemovesBoth) {
  ASSERT_EQ(Run(Target(), true), 0);
  EXPECT_EQ(messages.messages, std::vector<std::string>{"Service installed successfully"});
  EXPECT_TRUE(messages.errors.empty());
  EXPECT_EQ(ReadFile(UnitPath()), ExpectedUnit(kProgram, kHome));
  struct stat status {};
  ASSERT_EQ(::stat(UnitPath().c_str(), &status), 0);
  // The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits in the comparison, so a
  // unit with one of them set fails as well.
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  char link[256] = {};
  // readlink adds no terminating zero; the zeroed buffer and the byte held back supply it for the
  // string comparison below.
  ASSERT_GT(::readlink(LinkPath().c_str(), link, sizeof link - 1), 0);
  // The link names the unit as seen from inside the root, without the temporary directory in
  // front.
  EXPECT_STREQ(link, "/etc/systemd/system/Norvane.service");

  Clear();
  ASSERT_EQ(Run(Target(), false), 0);
  EXPECT_EQ(messages.messages, std::vector<std::string>{"Service uninstalled successfully"});
  EXPECT_TRUE(messages.errors.empty());
  EXPECT_FALSE(FileExists(UnitPath()));
  EXPECT_FALSE(FileExists(LinkPath()));
}

TEST_F(ServiceInstallTest, SilentDropsOnlyTheSuccessMessage) {
  ASSERT_EQ(Run(Target(), true, true), 0);
  EXPECT_TRUE(messages.messages.empty());

  // A second install leaves the first unit as it was.
  EXPECT_EQ(Run(Target("/opt/other/norvane"), true, true), 1);
  // Code 17 is EEXIST. The silent first install added no text, so this error stands alone in the
  // list although Clear was not called.
  EXPECT_EQ(messages.errors, std::vector<std::string>{InstallFailure("System Error.  Code: 17.\r\nFile exists")});
  EXPECT_EQ(ReadFile(UnitPath()), ExpectedUnit(kProgram, kHome));

  Clear();
  ASSERT_EQ(Run(Target(), false, true), 0);
  // The uninstall before it removed the unit, so this one fails with ENOENT, code 2, and its error
  // is reported in spite of silent.
  EXPECT_EQ(Run(Target(), false, true), 1);
  EXPECT_TRUE(messages.messages.empty());
  EXPECT_EQ(messages.errors,
            std::vector<std::string>{UninstallFailure("System Error.  Code: 2.\r\nNo such file or directory")});
}

TEST_F(ServiceInstallTest, QuotesPathsSoThatSystemdReadsThemBack) {
  if (!FileExists("/usr/bin/systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  TempHome place;
  // The space needs the quotes, and the percent sign starts a specifier in a unit file, so "100%"
  // has to be written as "100%%" to be read back as "100%".
  const std::string dir = place.path() + "/mail filter 100%";
  place.write("mail filter 100%/norvane.ini", "");
  const std::string program = test::WriteScript(dir, "norvane", "exit 0");
  ASSERT_EQ(Run(Target(program, dir + "/"), true), 0);

  const std::string unit = ReadFile(UnitPath());
  EXPECT_NE(unit.find("ExecStart=\"" + place.path() + "/mail filter 100%%/norvane\"\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("Environment=\"NORVANE_HOME=" + place.path() + "/mail filter 100%%/\"\n"), std::string::npos);
  // systemd checks that the program it read from ExecStart exists and can run.
  const std::string verify = "/usr/bin/systemd-analyze verify --man=no '" + UnitPath() + "' >/dev/null 2>&1";
  // This checks the quoting from the other side: were the path read back differently, verify would
  // look for a program that is not there.
  EXPECT_EQ(std::system(verify.c_str()), 0);
}

// What the installed unit lets the service write, read back by systemd, and how exposed it is.
TEST_F(ServiceInstallTest, TheUnitAllowsExactlyTheNamedPathsAndIsHardened) {
  if (!FileExists("/usr/bin/systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  TempHome place;
  const std::string program = test::WriteScript(place.path(), "norvane", "exit 0");
  const struct {
    // The "-" that the expected line puts before each path tells systemd to ignore a path that
    // does not exist, so a directory missing at the start does not stop the service.
    std::vector<std::string> writable;
    std::string readWriteLine;  // empty: no such line
    // A single writable path below /home or /root is enough for "no", even beside others such as
    // /srv/mail; otherwise "read-only" stays.
    std::string protectHome;
  } cases[] = {
      {{}, "", "read-only"},
      {{"/srv/mail", "/srv/spam 100%", "/var/log/norvane"},
       "ReadWritePaths=\"-/srv/mail\" \"-/srv/spam 100%%\" \"-/var/log/norvane\"",
       "read-only"},
      {{"/home/vmail", "/var/log/norvane"}, "ReadWritePaths=\"-/home/vmail\" \"-/var/log/norvane\"", "no"},
      {{"/srv/mail", "/root/.config/norvane"}, "ReadWritePaths=\"-/srv/mail\" \"-/root/.config/norvane\"", "no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.readWriteLine);
    ::unlink(UnitPath().c_str());
    ServiceInstallTarget target = Target(program);
    target.WritablePaths = c.writable;
    ASSERT_EQ(Run(target, true, true), 0);
    const std::string unit = ReadFile(UnitPath());
    // Both sides are booleans: the line must be present exactly when the case names one. Its text
    // is compared afterwards, between line breaks so that a longer line cannot match.
    EXPECT_EQ(unit.find("ReadWritePaths=\"") != std::string::npos, !c.readWriteLine.empty()) << unit;
    if (!c.readWriteLine.empty()) {
      EXPECT_NE(unit.find("\n" + c.readWriteLine + "\n"), std::string::npos) << unit;
    }
    EXPECT_NE(unit.find("\nProtectHome=" + c.protectHome + "\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nProtectSystem=strict\n"), std::string::npos);
    EXPECT_NE(unit.find("\nType=notify\n"), std::string::npos);
    const std::string verify = "/usr/bin/systemd-analyze verify --man=no '" + UnitPath() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(verify.c_str()), 0);
    // The exposure systemd rates, 0 (none) to 10; 2.5 and below counts as well protected here.
    const std::string security =
        "/usr/bin/systemd-analyze security --offline=true --threshold=25 '" + UnitPath() + "' >/dev/null 2>&1";
    // The threshold of 25 is the rating times ten; systemd-analyze exits with a non-zero status
    // when the exposure is above it.
    EXPECT_EQ(std::system(security.c_str()), 0);
  }
}

TEST_F(ServiceInstallTest, RefusesPathsThatSystemdCannotTake) {
  const struct {
    std::string program, home, writable;
  } paths[] = {
      {"/opt/say \"hi\"/norvane", kHome, ""}, {"/opt/back\\slash/norvane", kHome, ""},
      {"/opt/it's/norvane", kHome, ""},       {kProgram, "/var/lib/new\nline/", ""},
      {kProgram, "/var/lib/tab\there/", ""},  {kProgram, kHome, "/srv/\"mail\""},
  };
  for (const auto& [program, home, writable] : paths) {
    SCOPED_TRACE(program + " " + home + " " + writable);
    Clear();
    ServiceInstallTarget target = Target(program, home);
    // An empty string means that the case is about the program or the home, and the target keeps
    // its own list.
    if (!writable.empty()) target.WritablePaths = {writable};
    EXPECT_EQ(Run(target, true), 1);
    EXPECT_EQ(messages.errors,
              std::vector<std::string>{InstallFailure("System Error.  Code: 22.\r\nInvalid argument")});
    // A refused path must leave the root without a unit; code 22 above is EINVAL.
    EXPECT_FALSE(FileExists(UnitPath()));
  }
}

TEST_F(ServiceInstallTest, AFailedWriteLeavesNoUnitBehind) {
  const std::pair<bool, const char*> cases[] = {
      {true, "System Error.  Code: 30.\r\nRead-only file system"},
      {false, "System Error.  Code: 28.\r\nNo space left on device"},
  };
  for (const auto& [readOnly, error] : cases) {
    SCOPED_TRACE(error);
    Clear();
    // Declared inside the loop so that each case has a mount of its own: one made read-only for
    // EROFS, code 30, the other filled for ENOSPC, code 28.
    test::TmpfsMount unitDirectory(root.file("etc/systemd/system"), "64k");
    if (!unitDirectory.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    if (readOnly) {
      ASSERT_TRUE(unitDirectory.RemountReadOnly());
    } else {
      unitDirectory.FillUp();
    }
    EXPECT_EQ(Run(Target(), true), 1);
    EXPECT_EQ(messages.errors, std::vector<std::string>{InstallFailure(error)});
    // On the full file system the unit may be created before writing its text fails, so its
    // absence shows that no partial file is left.
    EXPECT_FALSE(FileExists(UnitPath()));
  }
}

TEST_F(ServiceInstallTest, ASystemctlFailureIsReportedWithItsReason) {
  struct Case {
    const char* script;  // the systemctl stand-in's body; nullptr: no systemctl at all
    bool install;
    std::string error;
    // A failed enable takes back the unit that the install wrote, while a failed disable leaves
    // the unit in place.
    bool unitStays;
  };
  // The expected texts contain the root's path, so this local string hides the fixture's member of
  // the same name.
  const std::string root = this->root.path();
  // The first script fails just for calls with "enable" in their arguments, and what it writes to
  // standard error follows the message after a line break. The last script writes nothing, so its
  // message ends at "(exit code 3)."
  const Case cases[] = {
      {"case \"$*\" in *enable*) echo 'Failed to enable unit: Access denied' >&2; exit 1;; esac", true,
       "systemctl --root=" + root +
           " enable Norvane.service failed (exit code 1).\r\nFailed to enable unit: Access denied",
       false},
      {"kill -9 $$", true, "systemctl --root=" + root + " enable Norvane.service was ended by a signal.", false},
      {nullptr, true, "Unable to find application systemctl", false},
      {"exit 3", false, "systemctl --root=" + root + " disable Norvane.service failed (exit code 3).", true},
  };
  TempHome tools;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ::unlink(UnitPath().c_str());
    if (!c.install) {
      ASSERT_EQ(Run(Target(), true, true), 0);
    }
    Clear();
    ServiceInstallTarget target = Target();
    target.Systemctl = c.script ? test::WriteScript(tools.path(), "systemctl", c.script) : tools.file("missing");
    EXPECT_EQ(Run(target, c.install), 1);
    EXPECT_EQ(messages.errors,
              std::vector<std::string>{c.install ? InstallFailure(c.error) : UninstallFailure(c.error)});
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(FileExists(UnitPath()), c.unitStays);
  }
}

TEST(ServiceInstallTarget, TakesTheOfflineRootFromTheEnvironment) {
  const QByteArray saved = qgetenv("NORVANE_SYSTEMD_ROOT");
  const std::string cwd = QDir::currentPath().toStdString();
  TempHome home;
  // SpamAction=4 moves spam, which is why /srv/spam is among the writable paths expected below;
  // /srv/mail/ loses its final slash there.
  home.write("norvane.ini", "[settings]\nDirToMonitor=/srv/mail/\nSpamAction=4\nMoveDir=/srv/spam\nDebug=1\n");
  const StartEnvironment env{home.path(), "", ""};
  const std::pair<const char*, std::string> cases[] = {
      {"", ""},
      {"/srv/image", "/srv/image"},
      {"image/root", cwd + "/image/root"},
  };
  for (const auto& [variable, root] : cases) {
    SCOPED_TRACE(variable);
    qputenv("NORVANE_SYSTEMD_ROOT", variable);
    const ServiceInstallTarget target = InstallTargetFromEnvironment(MakeServiceIdentity("Norvane"), env);
    // A relative value is completed with the working directory, an absolute one is taken as it is,
    // and an empty one means no offline root.
    EXPECT_EQ(target.SystemdRoot, root);
    EXPECT_EQ(target.UnitPath(), root + "/etc/systemd/system/Norvane.service");
    EXPECT_EQ(target.ProgramPath, QCoreApplication::applicationFilePath().toStdString());
    EXPECT_EQ(target.Home, home.path() + "/");
    // The home's settings name what the service writes; the log and debug log go to the home.
    EXPECT_EQ(target.WritablePaths, (std::vector<std::string>{"/srv/mail", "/srv/spam", home.path()}));
  }
  // The environment belongs to the whole process, so the value is put back for the tests that run
  // afterwards.
  qputenv("NORVANE_SYSTEMD_ROOT", saved);
}

}  // namespace
}  // namespace norvane
