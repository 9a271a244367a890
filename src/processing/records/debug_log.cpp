/*
 * Builds a line from the clock's time, tag and detail, appends it to the file, and passes any news
 * from the episode to the warning handler.
 */
#include "processing/records/debug_log.h"

#include <cerrno>

#include "tools/text_utils.h"

namespace norvane {

void DebugLog::write(std::string_view tag, std::string_view detail) const {
  if (!enabled_) return;
  std::string line = DateTimeText(clock_.now());
  line.append(tag).append(detail).append("\r\n");
  const bool written = AppendToFile(file_, line);
  const std::string news = episode_.outcome(file_, written, errno);
  if (!news.empty() && warn_) warn_(news);
}

}  // namespace norvane
