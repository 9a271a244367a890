#pragma once

// Fixtures for the verdict tests: an analysis rig over its own settings, a file pinned in place by
// a bind mount, directory listings, and SpamAssassin's real output for a message.

#include <string>
#include <vector>

#include "processing/own_files.h"
#include "processing/processing_context.h"
#include "processing/records/activity_log.h"
#include "processing/records/debug_log.h"
#include "settings/ini_rec.h"
#include "settings/runtime_paths.h"
#include "testsupport/testsupport.h"
#include "store/message_file.h"

namespace norvane::test {

// Everything AnalyseResult needs, rooted in home: messages go to home/store, the output is
// home/work/sa.tmp, MoveDir is home/spam, the log home/norvane.log, the debug log home/debug.log.
// Settings: mark, ".msg", logging on, 100 recent entries; the clock stands at a fixed time.
struct VerdictRig {
  explicit VerdictRig(const TempHome& home, bool debugMode = false);
  std::string store(const std::string& name) const;  // home/store/name

  const std::string root;
  TIniRec settings;
  RuntimePaths paths;
  FixedClock clock;
  DebugLog debug;
  OwnFiles ownFiles;
  ProcessingContext ctx;
  ActivityLog records;
};

// Binds a file onto itself for the life of the object: deleting it or renaming over it then fails
// with EBUSY, a real failure even for root. pinned() is false where mounting is refused.
class PinnedFile {
 public:
  explicit PinnedFile(std::string path);
  ~PinnedFile();
  PinnedFile(const PinnedFile&) = delete;
  PinnedFile& operator=(const PinnedFile&) = delete;
  bool pinned() const { return pinned_; }

 private:
  std::string path_;
  bool pinned_ = false;
};

// The message at path held open as a scan holds it (beneath its own directory); its file is
// invalid when path cannot be opened so.
MessageFile Scanned(const std::string& path);

// Writes bytes to path (absolute), replacing what was there.
void WriteBytes(const std::string& path, const std::string& bytes);

// The names in dir, sorted, without "." and ".."; empty when dir cannot be read.
std::vector<std::string> ListDir(const std::string& dir);

// Runs the real SpamAssassin on message as Norvane runs it (-L, the system's rules, the shipped
// user_prefs.txt) and returns what it wrote; empty when it could not run. The input and output
// files go to scratch.
std::string RealSpamAssassinOutput(const std::string& message, const TempHome& scratch);

}  // namespace norvane::test
