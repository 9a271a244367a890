/*
 * Maps the kinds to watch onto inotify bits, and judges an arriving event against the same kinds.
 * WatchMask can ask for more than the kinds do, so FilterWants has to sort out the surplus: with
 * only nfSIZE and the subtree, a file's IN_CREATE is delivered, yet FilterWants returns false for
 * it.
 */
#include "monitor/notify_filter.h"

#include <sys/inotify.h>

namespace norvane {

namespace {

constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

}  // namespace

std::uint32_t BuildNotifyFilter(TFilter Filter) {
  std::uint32_t mask = 0;
  if (Filter.contains(nfFILE_NAME) || Filter.contains(nfDIR_NAME)) mask |= kNameEvents;
  if (Filter.contains(nfATTRIBUTES) || Filter.contains(nfSECURITY)) mask |= IN_ATTRIB;
  if (Filter.contains(nfSIZE) || Filter.contains(nfLAST_WRITE)) mask |= IN_MODIFY;
  if (Filter.contains(nfLAST_ACCESS)) mask |= IN_ACCESS;
  if (Filter.contains(nfCREATION)) mask |= IN_CREATE;
  return mask;
}

std::uint32_t WatchMask(TFilter Filter, bool WatchSubtree) {
  constexpr std::uint32_t kFollowDirectories = IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO;
  return BuildNotifyFilter(Filter) | IN_DELETE_SELF | (WatchSubtree ? kFollowDirectories : 0);
}

bool FilterWants(TFilter Filter, std::uint32_t eventMask) {
  const bool nameKind = Filter.contains((eventMask & IN_ISDIR) ? nfDIR_NAME : nfFILE_NAME);
  // Must come before the kNameEvents test, which also contains IN_CREATE: with only nfCREATION
  // set, that test would turn every creation down.
  if (eventMask & IN_CREATE) return nameKind || Filter.contains(nfCREATION);
  if (eventMask & kNameEvents) return nameKind;
  if (eventMask & IN_ATTRIB) return Filter.contains(nfATTRIBUTES) || Filter.contains(nfSECURITY);
  if (eventMask & IN_MODIFY) return Filter.contains(nfSIZE) || Filter.contains(nfLAST_WRITE);
  if (eventMask & IN_ACCESS) return Filter.contains(nfLAST_ACCESS);
  return false;
}

}  // namespace norvane
