#pragma once

// How the kinds of change to watch become inotify masks, and which events they let through.

#include <cstdint>

#include "monitor/monitor_types.h"

namespace norvane {

// The inotify events that the kinds in Filter ask for; 0 for an empty set. Never fails.
std::uint32_t BuildNotifyFilter(TFilter Filter);

// The mask each directory is watched with: what Filter asks for, the removal of the watched
// directory itself, and with the subtree what following directories coming and going needs.
std::uint32_t WatchMask(TFilter Filter, bool WatchSubtree);

// True when an event with this inotify mask (IN_ISDIR included) is of a kind in Filter:
// name events count for files or directories only, as nfFILE_NAME and nfDIR_NAME say.
bool FilterWants(TFilter Filter, std::uint32_t eventMask);

}  // namespace norvane
