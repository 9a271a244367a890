#pragma once

#include "processing/mark/own_mark.h"
#include "processing/own_files.h"
#include "processing/records/debug_log.h"
#include "processing/records/message_timeline.h"
#include "settings/ini_rec.h"
#include "settings/runtime_paths.h"
#include "tools/clock.h"

namespace norvane {

// What every processing step reads: the settings record, the runtime paths, the
// debug log and the clock. Main thread.
struct ProcessingContext {
  const TIniRec& settings;
  const RuntimePaths& paths;
  const DebugLog& debug;
  const Clock& clock;
  // Where the move action registers the files it creates.
  OwnFiles* ownFiles = nullptr;
  // The mark that proves a marked or moved spam Norvane's own.
  const OwnMark* ownMark = nullptr;
  // Where the scan's stages are stamped; none in runs that do not time messages.
  MessageTimeline* timeline = nullptr;
};

}  // namespace norvane
