/*
 * Holds the helpers that the test fixtures build on: files in a temporary home, whole-file reads,
 * sample messages, shell scripts and a look at /proc. File helpers report failure through their
 * result, such as an empty string, and do not throw. Samples are found through an environment
 * variable, so a test need not start in the source tree.
 */
#include "testsupport/testsupport.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace norvane::test {

TempHome::TempHome() : dir_(QDir::tempPath() + "/norvane-test-XXXXXX") {}

std::string TempHome::path() const { return QFile::encodeName(dir_.path()).toStdString(); }

std::string TempHome::file(const std::string& name) const { return path() + "/" + name; }

std::string TempHome::write(const std::string& name, const std::string& bytes) const {
  const std::string full = file(name);
  QDir().mkpath(QFileInfo(QFile::decodeName(full.c_str())).path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << bytes;
  return full;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

size_t Occurrences(const std::string& within, const std::string& text) {
  size_t count = 0;
  // Counts without overlap, so "aa" occurs twice in "aaaa". The text must not be empty, or the
  // search would never advance.
  for (size_t at = within.find(text); at != std::string::npos; at = within.find(text, at + text.size())) ++count;
  return count;
}

std::string SourcePath(const std::string& relative) {
  // Falls back to the current directory when the variable is not set.
  const char* root = std::getenv("NORVANE_TEST_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + relative;
}

std::string GtubeMessage() { return ReadFile(SourcePath("samples/spam-gtube.msg")); }
std::string HamMessage() { return ReadFile(SourcePath("samples/ham.msg")); }

std::string StandInClassifier(const std::string& spamPoints, const std::string& before) {
  // Command substitution drops the message's trailing newlines, and the last printf adds one back.
  // The grep looks for a line that is empty or holds only a carriage return, the end of a header
  // block; when there is none, echo supplies it.
  return "msg=$(cat)\n" + before + "\ncase \"$msg\" in *SPAM*) printf 'X-Spam-Flag: YES\\nX-Spam-Status: Yes, hits=" +
         spamPoints + " required=5.0\\n';; *) printf 'X-Spam-Status: No, hits=0.0 required=5.0\\n';; esac\n" +
         // A message without a header block of its own gets an empty line before it.
         "printf '%s\\n' \"$msg\" | grep -qxE \"$(printf '\\r')?\" || echo\n" + "printf '%s\\n' \"$msg\"";
}

std::string WriteScript(const std::string& dir, const std::string& name, const std::string& body) {
  const std::string path = dir + "/" + name;
  // The temporary stream is closed at the end of this statement, so the script is complete before
  // it is made executable.
  std::ofstream(path, std::ios::trunc) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

bool HaveSpamAssassin() { return FileExists("/usr/bin/spamassassin"); }

bool ProcessAlive(const std::string& pid) {
  const std::string stat = ReadFile("/proc/" + pid + "/stat");
  // The command name stands in parentheses and may itself contain some, so the last one counts: in
  // "12 (a) b) S 1" the state is the S two characters after it. A missing process reads as empty
  // and counts as not alive.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

}  // namespace norvane::test
