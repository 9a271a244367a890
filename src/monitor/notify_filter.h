#pragma once

// How the kinds of change to watch become inotify masks, and which events they let through.

#include <sys/inotify.h>

#include <cstdint>

#include "monitor/monitor_types.h"

namespace norvane {

// The inotify events that the kinds in Filter ask for; 0 for an empty set. Never fails.
std::uint32_t BuildNotifyFilter(TFilter Filter);

// The events a subtree watch needs on every directory to follow directories coming and going,
// whatever the filter asks for.
inline constexpr std::uint32_t kSubtreeTrackingMask = IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO;

// True when an event with this inotify mask (IN_ISDIR included) is of a kind in Filter:
// name events count for files or directories only, as nfFILE_NAME and nfDIR_NAME say.
bool FilterWants(TFilter Filter, std::uint32_t eventMask);

}  // namespace norvane
