#pragma once

// norvane --list and norvane --restore: the kept originals of the home, also while Norvane runs
// (the ledger is shared through SQLite; a restored file is in the ledger before it is named).

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "processing/ledger/ledger.h"
#include "processing/originals/originals_store.h"
#include "settings/ini_rec.h"
#include "settings/runtime_paths.h"

namespace norvane {

struct ListFilter {
  std::optional<int> days;  // handled in the last days; none: all the ledger keeps
  std::string user;         // empty: every user
};

// The text of --list: a header line, then one TAB-separated line per message whose original is
// kept and not restored yet, newest first: id, local time, user, path, From, Subject, points.
// Raises NorvaneError when SQLite fails. Main thread.
std::string ListText(Ledger& ledger, const OriginalsStore& originals,
                     const ListFilter& filter, std::int64_t nowMs);

// Prints ListText of the home on out; trouble with the ledger on err and 1. Main thread.
int RunList(const RuntimePaths& paths, const ListFilter& filter, std::FILE* out,
            std::FILE* err);

// Restores each of which (ids or paths) in turn, one line each on out (a failure on err).
// 0 when every one is restored (now or before), 1 otherwise. Main thread.
int RunRestore(const TIniRec& settings, const RuntimePaths& paths, const std::vector<std::string>& which,
               std::FILE* out, std::FILE* err);

}  // namespace norvane
