#include "processing/records/debug_log.h"

#include "tools/text_utils.h"

namespace norvane {

void DebugLog::write(std::string_view tag, std::string_view detail) const {
  if (!enabled_) return;
  std::string line = DateTimeText(clock_.now());
  line.append(tag).append(detail).append("\r\n");
  AppendToFile(file_, line);
}

}  // namespace norvane
