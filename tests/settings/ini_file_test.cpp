/*
 * Checks IniFile by bytes: what is read from a given text, what a file looks like after writes,
 * and how a save replaces the file. The path through the class is the same all along: the
 * constructor takes a path, ReadValue looks up the text, WriteString edits it in memory and Save
 * puts it on disk. Table tests use a new temporary home per case, so no case sees another's file.
 * The later tests look past the content to modes, links, special files and permissions, since a
 * save must not lose lines or leave temporary files behind.
 */
#include "settings/ini_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <set>

#include "testsupport/testsupport.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

// Returns a set, so the order in which the system lists names does not matter. The save tests
// compare it with the expected names to show that no temporary file stayed behind. A directory
// that cannot be opened gives an empty set.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      // The two entries for the directory itself and its parent are dropped, so the expected sets
      // need to list only real files.
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(d);
  }
  return names;
}

struct ReadCase {
  const char* what;
  std::string file;
  const char* section;
  const char* key;
  // Nothing means the key was not found. That differs from an empty string, which means the key is
  // there with no text after '='.
  std::optional<std::string> expected;
};

TEST(IniFileRead, FindsValuesByTheProfileRules) {
  // Quotes come off only as a matching pair around the whole value, so a lone quote stays. The
  // length limit of 2047 bytes counts what is left afterwards: a value of 2047 bytes inside quotes
  // takes 2049 in the file and is still read in full.
  const ReadCase cases[] = {
      {"plain LF", "[settings]\nDebug=1\n", "settings", "Debug", "1"},
      {"CR LF", "[settings]\r\nDebug=1\r\n", "settings", "Debug", "1"},
      {"names without case", "[SETTINGS]\ndebug=1\n", "Settings", "DEBUG", "1"},
      {"blanks around names and value", "  [ settings ]  \n\t Debug \t= \t1 \t\n", "settings", "Debug", "1"},
      {"blanks inside value kept", "[s]\nk= a  b \n", "s", "k", "a  b"},
      {"double quotes taken off", "[s]\nk=\" /mail/x \"\n", "s", "k", " /mail/x "},
      {"single quotes taken off", "[s]\nk='-L'\n", "s", "k", "-L"},
      {"unmatched quotes kept", "[s]\nk=\"-L'\n", "s", "k", "\"-L'"},
      {"a lone quote kept", "[s]\nk=\"\n", "s", "k", "\""},
      {"empty value is present", "[s]\nk=\n", "s", "k", ""},
      {"only the first '=' separates", "[s]\nk=a=b\n", "s", "k", "a=b"},
      {"first of repeated keys", "[s]\nk=1\nk=2\n", "s", "k", "1"},
      {"first of repeated sections", "[s]\nk=1\n[s]\nk=2\n", "s", "k", "1"},
      {"key in a repeated section", "[s]\na=1\n[t]\n[s]\nk=2\n", "s", "k", "2"},
      {"byte-order mark and no final line end", "\xEF\xBB\xBF[s]\nk=1", "s", "k", "1"},
      {"text after ']' ignored", "[s] ; note\nk=1\n", "s", "k", "1"},
      {"other section", "[t]\nk=1\n", "s", "k", std::nullopt},
      {"before any section", "k=1\n[s]\n", "s", "k", std::nullopt},
      {"comment", "[s]\n;k=1\n", "s", "k", std::nullopt},
      {"no '='", "[s]\nk\n", "s", "k", std::nullopt},
      {"unclosed section header", "[s\nk=1\n", "s", "k", std::nullopt},
      {"section ends at the next header", "[s]\n[t]\nk=1\n", "s", "k", std::nullopt},
      {"cut to 2047", "[s]\nk=" + std::string(3000, 'v') + "\n", "s", "k", std::string(2047, 'v')},
      {"cut after quotes are taken off", "[s]\nk=\"" + std::string(2047, 'v') + "\"\n", "s", "k",
       std::string(2047, 'v')},
  };
  for (const auto& c : cases) {
    test::TempHome home;
    // The object is const, so reading cannot depend on an edit made first.
    const IniFile ini(home.write("a.ini", c.file));
    EXPECT_EQ(ini.ReadValue(c.section, c.key), c.expected) << c.what;
  }
}

TEST(IniFileRead, MissingFileReadsAsEmpty) {
  test::TempHome home;
  // The directory is missing too, and still neither opening nor reading throws. A first start
  // without settings relies on this.
  const IniFile ini(home.file("none/a.ini"));
  EXPECT_EQ(ini.ReadValue("s", "k"), std::nullopt);
}

struct WriteCase {
  const char* what;
  std::optional<std::string> before;  // nothing: no file
  // Makes one or more writes on the same object; the loop calls Save once after them.
  std::function<void(IniFile&)> writes;
  std::string after;
};

// The whole file is compared, so a lost comment, a changed line end or an extra blank line fails
// the case as well as a wrong value.
TEST(IniFileWrite, ChangesOnlyWhatIsWritten) {
  const WriteCase cases[] = {
      {"new file, sections in order of first write", std::nullopt,
       [](IniFile& ini) {
         // The third write returns to a section that already exists in memory. It must join that
         // section, not start a second one, so the sections stand in the order of their first
         // write.
         ini.WriteString("settings", "Debug", "1");
         ini.WriteString("spamassassin", "ExePath", "/x");
         ini.WriteString("settings", "MaxMessageSize", "-5");
       },
       "[settings]\nDebug=1\nMaxMessageSize=-5\n\n[spamassassin]\nExePath=/x\n"},
      {"existing key keeps its spelling, blanks and line end, unknown lines stay",
       "# own notes\r\n[Settings]\r\n; note\r\ndebug = 0\r\nUnknown=x\r\n\r\n",
       [](IniFile& ini) { ini.WriteString("settings", "Debug", "1"); },
       "# own notes\r\n[Settings]\r\n; note\r\ndebug = 1\r\nUnknown=x\r\n\r\n"},
      {"new key after the section's last key, before blanks and the next section",
       "[settings]\nA=1\n; trailing note\n\n[form]\nFormTop=3\n",
       [](IniFile& ini) { ini.WriteString("settings", "B", "2"); },
       "[settings]\nA=1\nB=2\n; trailing note\n\n[form]\nFormTop=3\n"},
      {"new key in a section without keys", "[settings]\n[form]\n",
       [](IniFile& ini) { ini.WriteString("settings", "A", "1"); }, "[settings]\nA=1\n[form]\n"},
      {"new key in the first of repeated sections", "[s]\na=1\n[s]\nb=2\n",
       [](IniFile& ini) { ini.WriteString("s", "c", "3"); }, "[s]\na=1\nc=3\n[s]\nb=2\n"},
      {"new key after a last line without line end", "[settings]\nA=1",
       [](IniFile& ini) { ini.WriteString("settings", "B", "2"); }, "[settings]\nA=1\nB=2\n"},
      {"new section in a CR LF file without final line end", "[x]\r\nk=v",
       [](IniFile& ini) { ini.WriteString("settings", "A", "1"); }, "[x]\r\nk=v\r\n\r\n[settings]\r\nA=1\r\n"},
      {"new section after trailing blank lines adds none", "[x]\nk=v\n\n\n",
       [](IniFile& ini) { ini.WriteString("form", "T", "1"); }, "[x]\nk=v\n\n\n[form]\nT=1\n"},
      {"new lines take the first line's end", "[a]\r\nk=1\n[b]\nz=1\n",
       [](IniFile& ini) { ini.WriteString("a", "j", "2"); }, "[a]\r\nk=1\nj=2\r\n[b]\nz=1\n"},
      {"byte-order mark kept", "\xEF\xBB\xBF[s]\nk=1\n", [](IniFile& ini) { ini.WriteString("S", "K", "2"); },
       "\xEF\xBB\xBF[s]\nk=2\n"},
      {"values that reading would change are quoted", "[s]\n",
       [](IniFile& ini) {
         // Written bare, " a" would lose its blank on reading and 'q' its quotes, so both get
         // double quotes around them. The quotes in a "b" c do not enclose the whole value, and an
         // empty value reads back as empty, so those two stay bare.
         ini.WriteString("s", "lead", " a");
         ini.WriteString("s", "quoted", "'q'");
         ini.WriteString("s", "plain", "a \"b\" c");
         ini.WriteString("s", "empty", "");
       },
       "[s]\nlead=\" a\"\nquoted=\"'q'\"\nplain=a \"b\" c\nempty=\n"},
  };
  for (const auto& c : cases) {
    test::TempHome home;
    // A case without earlier content only gets a path, and Save has to create the file there.
    const std::string path = c.before ? home.write("a.ini", *c.before) : home.file("a.ini");
    IniFile ini(path);
    c.writes(ini);
    ini.Save();
    EXPECT_EQ(test::ReadFile(path), c.after) << c.what;
  }
}

// The round trip for texts that look like INI syntax or that the reader would trim. The last one
// is 2047 bytes, the longest value that reading does not cut.
TEST(IniFileWrite, EveryValueReadsBackAsWritten) {
  const std::string values[] = {"",  " lead", "trail\t", "\"q\"", "'q'",           "\"",
                                "'", "a=b",   ";x",      "[s]",   "\"a\" and 'b'", std::string(2047, 'z')};
  for (const std::string& value : values) {
    test::TempHome home;
    IniFile ini(home.file("a.ini"));
    ini.WriteString("s", "k", value);
    ini.Save();
    // A second object reads the file from disk, so the match cannot come from text the first one
    // still holds in memory.
    EXPECT_EQ(IniFile(home.file("a.ini")).ReadValue("s", "k"), value) << value;
  }
}

// A line break inside a value would start a new line in the file and could add a key or a section.
// Such a value has to be refused as a whole, not shortened.
TEST(IniFileWrite, ValueThatWouldBreakTheLineIsRefused) {
  test::TempHome home;
  const std::string path = home.write("a.ini", "[s]\nk=old\n");
  // The length 8 is passed because a string built from the literal alone would end at the NUL: one
  // letter, the NUL and the six characters of "[form]".
  for (const std::string& value : {std::string("a\nb"), std::string("a\rb"), std::string("a\0[form]", 8)}) {
    IniFile ini(path);
    try {
      ini.WriteString("s", "k", value);
      // Records the failure without leaving the loop, so the save and the comparison below still
      // run.
      ADD_FAILURE() << "accepted a value with a line break or NUL";
    } catch (const NorvaneError& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
    // Saving after the refusal shows that WriteString threw before touching its text: the file
    // still holds the old value.
    ini.Save();
    EXPECT_EQ(test::ReadFile(path), "[s]\nk=old\n");
  }
}

TEST(IniFileSave, ReplacesTheFileWholeKeepingItsMode) {
  test::TempHome home;
  const std::string path = home.write("norvane.ini", "[s]\nk=old\n");
  // A mode that new files do not usually get, so finding it after the save means it was carried
  // over from the old file.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const int reader = ::open(path.c_str(), O_RDONLY);  // a reader that opened before the save
  ASSERT_GE(reader, 0);

  IniFile ini(path);
  ini.WriteString("s", "k", "new");
  ini.Save();

  EXPECT_EQ(test::ReadFile(path), "[s]\nk=new\n");
  // Zeroed and larger than the text, so the bytes read are followed by a NUL and can be compared
  // as a C string.
  char seen[32] = {};
  // The 10 bytes are "[s]" and "k=old" with their line ends, 4 and 6. The open descriptor still
  // refers to the old file, so a save that had written into it would show up here.
  EXPECT_EQ(::read(reader, seen, sizeof seen), 10);
  EXPECT_STREQ(seen, "[s]\nk=old\n") << "the old file was changed in place";
  ::close(reader);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask removes the file type from st_mode and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(home.path()), std::set<std::string>{"norvane.ini"});
}

// If the save replaced the path it was given, the link would become a plain file and the real
// settings under etc would stay old.
TEST(IniFileSave, WritesThroughALink) {
  test::TempHome home;
  const std::string target = home.write("etc/norvane.ini", "[s]\nk=old\n");
  const std::string link = home.file("norvane.ini");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

  IniFile ini(link);
  ini.WriteString("s", "k", "new");
  ini.Save();

  struct stat st {};
  // lstat looks at the link itself; stat would follow it and could not tell whether it is still
  // there.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test::ReadFile(target), "[s]\nk=new\n");
  // Looks in the target's directory, where a temporary file for replacing the target could have
  // been left.
  EXPECT_EQ(Entries(home.file("etc")), std::set<std::string>{"norvane.ini"});
}

// What stands at the settings file's path decides whether it is read and whether
// a save may replace it.
TEST(IniFileKinds, OnlyARegularWritableFileIsReadAndReplaced) {
  // The key comes first and the filler pushes the file 8 bytes over 1 MiB. The expected value is
  // nothing, so a file over the limit is not read in part either.
  const std::string big = "[s]\nk=1\n" + std::string(1024 * 1024, ';');
  // The rows go through read, problem text and save alike. A stray NUL or CR is no obstacle to a
  // save, a read-only file can be read but not saved, and what is not a regular file or is too
  // large gives neither value nor save.
  const struct {
    const char* what;
    std::function<std::string(const test::TempHome&)> make;  // gives the path to open
    std::optional<std::string> value;                        // of s/k as read
    const char* problem;                                     // a part of problem(); empty: none
    bool saved;                                              // Save replaces or creates the file
    std::optional<std::string> after;                        // the bytes at the path after Save
  } cases[] = {
      {"a NUL ends the value",
       [](const test::TempHome& h) { return h.write("a.ini", std::string("[s]\nk=/mail\0/x\n", 15)); }, "/mail",
       "", true, "[s]\nk=new\n"},
      {"a stray CR is no part of the value",
       [](const test::TempHome& h) { return h.write("a.ini", "[s]\r\nk=/mail\r\r\n"); }, "/mail", "", true,
       "[s]\r\nk=new\r\n"},
      {"read-only", [](const test::TempHome& h) {
         // Replacing a file by renaming needs write permission on the directory, not on the file.
         // This row demands that the file's own read-only mode is respected all the same.
         const std::string path = h.write("a.ini", "[s]\nk=old\n");
         ::chmod(path.c_str(), 0444);
         return path;
       }, "old", "", false, "[s]\nk=old\n"},
      {"a dangling link is created through", [](const test::TempHome& h) {
         // Brings the etc directory into being without a.ini in it, so the link made next points
         // at nothing while its target can still be created.
         h.write("etc/keep", "");
         ::symlink(h.file("etc/a.ini").c_str(), h.file("a.ini").c_str());
         return h.file("a.ini");
       }, std::nullopt, "", true, "[s]\nk=new\n"},
      {"/dev/zero", [](const test::TempHome& h) {
         ::symlink("/dev/zero", h.file("a.ini").c_str());
         // The device supplies bytes without end, so the kind of file has to be found out before
         // any attempt to read it whole.
         return h.file("a.ini");
       }, std::nullopt, "not a regular file", false, std::nullopt},
      {"a FIFO", [](const test::TempHome& h) {
         ::mkfifo(h.file("a.ini").c_str(), 0644);
         // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang the
         // test.
         return h.file("a.ini");
       }, std::nullopt, "not a regular file", false, std::nullopt},
      {"a directory", [](const test::TempHome& h) {
         ::mkdir(h.file("a.ini").c_str(), 0755);
         return h.file("a.ini");
       }, std::nullopt, "not a regular file", false, std::nullopt},
      {"larger than 1 MiB", [&big](const test::TempHome& h) { return h.write("a.ini", big); }, std::nullopt,
       "larger than 1 MiB", false, big},
  };
  for (const auto& c : cases) {
    test::TempHome home;
    const std::string path = c.make(home);
    IniFile ini(path);
    EXPECT_EQ(ini.ReadValue("s", "k"), c.value) << c.what;
    // The first character of the text is NUL when no problem is expected.
    if (*c.problem) {
      EXPECT_NE(ini.problem().find(c.problem), std::string::npos) << c.what << ": " << ini.problem();
      // The problem text has to name the file too, since a user must know which path to look at.
      EXPECT_NE(ini.problem().find(path), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(ini.problem(), "") << c.what;
    }
    // Done even where the file was refused at reading: the write itself is accepted, and the
    // refusal has to come from Save.
    ini.WriteString("s", "k", "new");
    bool saved = true;
    try {
      ini.Save();
    } catch (const NorvaneError& e) {
      saved = false;
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + path) << c.what;
    }
    EXPECT_EQ(saved, c.saved) << c.what;
    // Left out for the device, the FIFO and the directory, which have no bytes to compare. For the
    // others it also proves that a refused save changed nothing.
    if (c.after) {
      EXPECT_EQ(test::ReadFile(path), *c.after) << c.what;
    }
  }
}

// A user who may replace the file in its directory but not read it must not
// wipe the lines it could not see.
TEST(IniFileSave, NeverReplacesAFileItCouldNotRead) {
  // Only root may take on another user's identity, and for root itself the file modes would not
  // block reading.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  test::TempHome home;
  const std::string dir = home.file("shared");
  ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
  // The umask can take bits away from the mode given to mkdir, so chmod sets it in full. The other
  // user can now create and rename files here, which is all a replacement needs.
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  const std::string path = home.write("shared/norvane.ini", "[s]\nk=old\nmine=1\n");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  // The other user must be able to pass through the home directory to reach the shared one.
  ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);

  // The change of identity happens in a child, because the test process could not become root
  // again afterwards.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: once the user is changed, the right to change the group is gone. The
    // child leaves through _exit so that it runs neither GoogleTest's end nor the destructors of
    // objects copied from the parent. Its codes are 2 for a failed change of user, 3 for a value
    // that was read, 4 for a save that went through and 0 for the expected refusal.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
    IniFile ini(path);
    if (ini.ReadValue("s", "k")) _exit(3);
    ini.WriteString("s", "k", "new");
    try {
      ini.Save();
      _exit(4);
    } catch (const NorvaneError&) {
      _exit(0);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code means something only if the child ended by itself, so WIFEXITED is asked first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  // The line "mine=1" is the one at stake: the child could not see it, so a file written from its
  // memory would lack it.
  EXPECT_EQ(test::ReadFile(path), "[s]\nk=old\nmine=1\n");
  EXPECT_EQ(Entries(dir), std::set<std::string>{"norvane.ini"});
}

}  // namespace
}  // namespace norvane
