#pragma once

// Where the catch-up at start begins when the ledger may be lost, behind or misled: the heartbeat
// is also kept in norvane.state beside the ledger, and without any heartbeat the oldest trace of
// Norvane in its state directory stands in.

#include <cstdint>
#include <optional>
#include <string>

namespace norvane {

// The heartbeat in file (nanoseconds as decimal text); none when missing or not a number. Any thread.
std::optional<std::int64_t> ReadHeartbeatFile(const std::string& file);
// Replaces file's heartbeat whole (written beside, flushed, renamed over). False on failure. Any thread.
bool WriteHeartbeatFile(const std::string& file, std::int64_t at);

// The oldest modification time of Norvane's own files in stateDir (norvane.key, norvane.state and
// the ledger's files, also those set aside); none when there is none. Any thread.
std::optional<std::int64_t> OldestTraceNs(const std::string& stateDir);

// The older of the two heartbeats: either may be behind (a lost WAL, a restored backup), neither
// is ever ahead of what was handled. A heartbeat after now was written under a wrong clock and
// says nothing of when Norvane stopped, so it counts for none. Without a heartbeat, the oldest
// trace (no later than now); without one either, this is the first start: now.
std::int64_t CatchUpStartNs(std::optional<std::int64_t> ledgerBeat, std::optional<std::int64_t> fileBeat,
                            std::optional<std::int64_t> oldestTrace, std::int64_t nowNs);

}  // namespace norvane
