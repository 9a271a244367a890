/*
 * Builds the surroundings of a verdict test: directories and settings under one temporary home,
 * files that resist deletion, and output of the real SpamAssassin. The rig's constructor makes the
 * directories and then fills in settings and paths that all point into that home. The other
 * helpers are independent of the rig and report failure by an empty or false result.
 */
#include "testsupport/verdict_support.h"

#include <dirent.h>
#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <fstream>

namespace norvane::test {

VerdictRig::VerdictRig(const TempHome& home, bool debugMode)
    : root(home.path()),
      clock(QDateTime(QDate(2026, 12, 16), QTime(9, 30, 5))),
      debug(debugMode, home.file("debug.log"), clock),
      ctx{settings, paths, debug, clock, &ownFiles},
      records(settings, clock) {
  // These directories are made here so that a test can write into them at once.
  QDir().mkpath(QFile::decodeName(home.file("store").c_str()));
  QDir().mkpath(QFile::decodeName(home.file("work").c_str()));
  QDir().mkpath(QFile::decodeName(home.file("spam").c_str()));
  settings.SpamAction = kMarkAction;
  settings.MessageExtention = ".msg";
  settings.MoveDir = home.file("spam");
  settings.DoLogging = true;
  settings.LogFile = home.file("norvane.log");
  settings.MaxRecentLogItems = 100;
  // Both temporary directories carry a trailing '/', unlike MoveDir.
  paths.TempDir = home.path() + "/";
  paths.PrivateTempDir = home.file("work") + "/";
  paths.SaTempFile = home.file("work/sa.tmp");
  paths.DebugLogFile = home.file("debug.log");
  paths.DebugMode = debugMode;
}

std::string VerdictRig::store(const std::string& name) const { return root + "/store/" + name; }

PinnedFile::PinnedFile(std::string path) : path_(std::move(path)) {
  // The file must exist beforehand, since a bind mount needs an existing target.
  pinned_ = ::mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

PinnedFile::~PinnedFile() {
  if (pinned_) ::umount2(path_.c_str(), MNT_DETACH);
}

MessageFile Scanned(const std::string& path) {
  MessageFile message;
  OpenMessageBeneath("", path, message);
  return message;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  // readdir gives no particular order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string RealSpamAssassinOutput(const std::string& message, const TempHome& scratch) {
  const std::string in = scratch.write("real-input.msg", message);
  const std::string out = scratch.file("real-output");
  QProcess sa;
  sa.setStandardInputFile(QFile::decodeName(in.c_str()));
  sa.setStandardOutputFile(QFile::decodeName(out.c_str()));
  // Error output goes to the test's own stderr, which keeps it out of the result file.
  sa.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  sa.start("/usr/bin/spamassassin", {"-L", "-c", "/usr/share/spamassassin", "-p",
                                     QFile::decodeName(SourcePath("packaging/user_prefs.txt").c_str())});
  // A failed start, a crash or more than 120 s gives an empty result. A nonzero exit code does
  // not: whatever was written is still returned.
  if (!sa.waitForFinished(120000) || sa.exitStatus() != QProcess::NormalExit) return {};
  return ReadFile(out);
}

}  // namespace norvane::test
