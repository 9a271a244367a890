/*
 * Turns the settings into the daemon's full command line, or into a warning that says why no
 * daemon can serve them. The checks run in turn and the first that fails ends the plan, so the
 * command may be half filled whenever unusable is set and must not be used then. Callers compare
 * whole commands, so whatever should cause a restart has to show up in argv or socketPath.
 */
#include "processing/private_spamd/spamd_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "processing/scan/option_words.h"
#include "processing/spamd/own_spamd_account.h"
#include "tools/text_utils.h"

namespace norvane {

namespace {

// A sun_path holds 108 bytes with its terminating zero.
constexpr size_t kLongestSocketPath = 107;
constexpr const char* kInstead = ": running the SpamAssassin program for each message.";

// A directory can pass the execute check too, hence the test for a regular file.
bool IsProgram(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

SpamdPlan PlanSpamd(const TIniRec& settings, const SpamdPlace& place) {
  SpamdPlan plan;
  SpamdCommand& c = plan.command;
  if (!IsProgram(place.program)) {
    plan.unusable = "SpamAssassin daemon " + place.program + " is not installed (package spamd)" + kInstead;
    return plan;
  }
  c.socketPath = place.directory + "spamd.sock";
  // The file name takes 10 bytes, so a directory of 97 bytes with its slash just fits and one of
  // 98 does not.
  if (c.socketPath.size() > kLongestSocketPath) {
    plan.unusable = "SpamAssassin daemon socket " + c.socketPath + " is longer than a socket address holds" + kInstead;
    return plan;
  }
  const std::optional<std::string> prefs = ReadPreferencesFile(settings.UserPrefs);
  if (!prefs) {
    plan.unusable = "SpamAssassin user preference file " + settings.UserPrefs + " cannot be read: " +
                    std::strerror(errno) + kInstead;
    return plan;
  }
  // Equal minimum and maximum keep the number of children fixed. With per-user configuration off,
  // the preferences reach the daemon only through the --cf words added below.
  c.argv = {place.program,
            "--nouser-config",
            "--socketpath=" + c.socketPath,
            "--socketmode=0600",
            "--max-children=" + std::to_string(settings.ParallelScans),
            "--min-children=" + std::to_string(settings.ParallelScans),
            "--configpath=" + settings.ConfigDir,
            "--allow-tell",
            place.debug ? "--syslog=stderr" : "--syslog=null"};
  // Where its scans' account can write, unless the preferences or the site name a place.
  if (const std::string bayes = OwnSpamdBayesPath(*prefs); !bayes.empty()) c.argv.push_back("--cf=bayes_path " + bayes);
  // Each line of the preferences as a line of the daemon's configuration; spamd refuses an empty one.
  for (std::string_view rest = *prefs; !rest.empty();) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = TrimBlanks(line);
    if (!line.empty()) c.argv.push_back("--cf=" + std::string(line));
    // A last line without a newline has end equal to the size, and end + 1 would step past the
    // text. For "a\n\nb" the rounds give "a", an empty line that is skipped, and "b", which leaves
    // rest empty.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  if (!OwnSpamdScanHome().empty()) c.argv.push_back(std::string("--default-user=") + kSpamdAccount);
  for (const std::string& word : SplitOptionWords(settings.Options)) {
    if (word == "-L" || word == "--local") {
      c.argv.push_back("--local");
    } else if (word == "-D" || word == "--debug") {
      c.argv.push_back("--debug");
    } else if (word != "-e" && word != "--exit-code") {
      // Words are matched whole, so "--debug=x" is refused although "--debug" is accepted.
      plan.unusable = "SpamAssassin option \"" + word + "\" has no equivalent in the SpamAssassin daemon" + kInstead;
      return plan;
    }
  }
  return plan;
}

}  // namespace norvane
