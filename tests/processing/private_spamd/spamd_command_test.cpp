// The daemon's command line from the settings the program would use.
#include "processing/private_spamd/spamd_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "processing/spamd/own_spamd_account.h"
#include "testsupport/testsupport.h"

namespace norvane::test {
namespace {

// Gives every test a temporary home holding a preferences file and a small spamd script that just
// exits, so PlanSpamd finds a program and no daemon is needed. Tests alter settings or place and
// plan again.
class SpamdCommandTest : public ::testing::Test {
 protected:
  SpamdCommandTest() {
    settings.ConfigDir = "/usr/share/spamassassin";
    // The content mixes a CRLF ending, an empty line, leading blanks and a trailing tab. The first
    // test expects --cf=required_score 5 and --cf=# mine, so the lines must arrive trimmed.
    settings.UserPrefs = home.write("user prefs.txt", "required_score 5\r\n\n  # mine\t\n");
    settings.ParallelScans = 4;
    place.program = WriteScript(home.path(), "spamd", "exit 0");
    // Ends in a slash because the expected socket path is this directory followed directly by
    // spamd.sock.
    place.directory = home.path() + "/";
  }

  // Compares whole words, so --max-children=40 would not pass for --max-children=4.
  bool has(const SpamdPlan& plan, const std::string& word) const {
    const auto& argv = plan.command.argv;
    return std::find(argv.begin(), argv.end(), word) != argv.end();
  }

  TempHome home;
  TIniRec settings;
  SpamdPlace place;
};

TEST_F(SpamdCommandTest, CarriesTheProgramsSettingsOnAPrivateSocket) {
  const SpamdPlan plan = PlanSpamd(settings, place);
  ASSERT_EQ(plan.unusable, "");
  EXPECT_EQ(plan.command.argv.front(), place.program);
  EXPECT_EQ(plan.command.socketPath, home.path() + "/spamd.sock");
  for (const std::string& word :
       {"--socketpath=" + home.path() + "/spamd.sock", std::string("--max-children=4"), std::string("--nouser-config"),
        std::string("--configpath=/usr/share/spamassassin"), std::string("--cf=required_score 5"), std::string("--cf=# mine"), std::string("--allow-tell"),
        std::string("--syslog=null")})
    EXPECT_TRUE(has(plan, word)) << word;
  // The daemon is to be reached through its socket file alone, so no word may name a network
  // address or port.
  EXPECT_FALSE(std::any_of(plan.command.argv.begin(), plan.command.argv.end(),
                           [](const std::string& w) { return w.starts_with("--listen") || w.starts_with("--port"); }));
  place.debug = true;
  EXPECT_TRUE(has(PlanSpamd(settings, place), "--syslog=stderr"));
}

// As root the scans run as spamd's account, which cannot write Bayes into root's home: the
// database goes into that account's home, unless the preferences name one, which then holds.
TEST_F(SpamdCommandTest, KeepsBayesWhereTheScansAccountCanWriteUnlessThePreferencesSay) {
  // Hides the fixture's home, which is why files are written through this->home below. An empty
  // result means no separate home applies, and the plan must then leave bayes_path out.
  const std::string home = OwnSpamdScanHome();
  const auto bayesWords = [](const SpamdPlan& plan) {
    std::vector<std::string> words;
    for (const std::string& word : plan.command.argv)
      if (word.starts_with("--cf=bayes_path")) words.push_back(word);
    return words;
  };
  const std::vector<std::string> byDefault = bayesWords(PlanSpamd(settings, place));
  if (home.empty()) {
    EXPECT_TRUE(byDefault.empty()) << "spamd's default is the scans' own home";
  } else {
    EXPECT_EQ(byDefault, std::vector<std::string>{"--cf=bayes_path " + home + "/.spamassassin/bayes"});
    EXPECT_TRUE(has(PlanSpamd(settings, place), "--default-user=" + std::string(kSpamdAccount)));
  }
  // The second text has leading blanks, a tab as separator and a CRLF ending. Only the end of the
  // word is compared, so the separator is left open, while the count of one shows that the default
  // path was not added beside it.
  for (const char* prefs : {"bayes_path /srv/bayes/b\n", "  bayes_path\t/srv/bayes/b\r\n"}) {
    SCOPED_TRACE(prefs);
    settings.UserPrefs = this->home.write("prefs", prefs);
    const std::vector<std::string> words = bayesWords(PlanSpamd(settings, place));
    ASSERT_EQ(words.size(), 1u) << "the preferences' line alone";
    EXPECT_TRUE(words[0].ends_with("/srv/bayes/b")) << words[0];
  }
  // Comparing both empty() results suits either kind of run: with a scan home the default path
  // must come back, without one nothing does. Matching bayes_path as a mere prefix would fail here
  // when there is a home.
  EXPECT_EQ(OwnSpamdBayesPath("bayes_path_x 1\n").empty(), home.empty()) << "another setting's name";
  // The site's own configuration may name it too, in any of its .cf files.
  const std::string site = this->home.file("site");
  this->home.write("site/local.cf", "# bayes_path /nowhere\nrequired_score 5\n");
  this->home.write("site/bayes.txt", "bayes_path /srv/bayes/b\n");
  EXPECT_EQ(OwnSpamdBayesPath("", site).empty(), home.empty()) << "a comment and a file not read as configuration";
  // One active line in a .cf file empties the result whether or not there is a scan home, so this
  // check needs no comparison with home.
  this->home.write("site/60_bayes.cf", "bayes_path /srv/bayes/b\n");
  EXPECT_EQ(OwnSpamdBayesPath("", site), "");
}

TEST_F(SpamdCommandTest, TakesTheOptionsWithADaemonEquivalentOnly) {
  struct Case {
    std::string options;
    std::vector<std::string> words;  // in the command
    std::string unusable;            // the option named in the warning
  } cases[] = {
      {"-L", {"--local"}, ""},
      {"--local -D", {"--local", "--debug"}, ""},
      {"-e -L", {"--local"}, ""},
      {"", {}, ""},
      {"-L -t", {}, "\"-t\""},
      {"'-L -x'", {}, "\"-L -x\""},
  };
  // -e is accepted but has no word of its own, so "-e -L" yields just --local. The quotes keep '-L
  // -x' a single option, which must be refused whole and not split into a known and an unknown
  // one.
  for (const Case& c : cases) {
    settings.Options = c.options;
    const SpamdPlan plan = PlanSpamd(settings, place);
    SCOPED_TRACE(c.options);
    if (c.unusable.empty()) {
      EXPECT_EQ(plan.unusable, "");
      for (const std::string& word : c.words) EXPECT_TRUE(has(plan, word)) << word;
      EXPECT_FALSE(has(plan, "-e") || has(plan, "-L"));
    } else {
      EXPECT_NE(plan.unusable.find(c.unusable), std::string::npos) << plan.unusable;
    }
  }
}

TEST_F(SpamdCommandTest, SaysWhyTheDaemonCannotServe) {
  const std::string fifo = home.file("fifo");
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so the plan has
  // to refuse it without blocking.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Each row spoils one input and leaves the others good, so the message can come from that input
  // alone. In the long path, 100 letters plus "/spamd.sock" already make 111 bytes, more than the
  // 108 a Linux socket address has room for.
  struct Case {
    const char* name;
    std::string program, directory, userPrefs;
    std::string unusable;
  } cases[] = {
      {"spamd missing", "/nonexistent/spamd", place.directory, settings.UserPrefs, "(package spamd)"},
      {"socket path too long", place.program, place.directory + std::string(100, 'd') + "/", settings.UserPrefs,
       "is longer than a socket address holds"},
      {"preferences unreadable", place.program, place.directory, home.path() + "/missing.txt",
       "missing.txt cannot be read: No such file or directory"},
      {"preferences a FIFO", place.program, place.directory, fifo, "fifo cannot be read: Invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.UserPrefs = c.userPrefs;
    const SpamdPlan plan = PlanSpamd(settings, {c.program, c.directory, false});
    EXPECT_NE(plan.unusable.find(c.unusable), std::string::npos) << plan.unusable;
  }
}

TEST_F(SpamdCommandTest, AnEditedPreferencesFileMakesAnotherCommand) {
  const SpamdPlan before = PlanSpamd(settings, place);
  EXPECT_EQ(PlanSpamd(settings, place).command, before.command);
  // The file's name and the settings stay the same, so the commands can differ only if the plan
  // reads the content anew on each call. The old score line is still there, after a new one.
  home.write("user prefs.txt", "required_score 4\nrequired_score 5\n");
  EXPECT_NE(PlanSpamd(settings, place).command, before.command);
}

}  // namespace
}  // namespace norvane::test
