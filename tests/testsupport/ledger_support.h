#pragma once

#include <cstdint>

#include "processing/ledger/ledger.h"

namespace norvane::test {

// Records one message handled at atMs with the verdict, under an identity of its own (inode),
// and raises the totals as the engine would. Local time in the tests is UTC (UseUtc).
// user: whose mail it was; empty: nobody's.
void RecordHandled(Ledger& ledger, std::int64_t inode, LedgerVerdict verdict, std::int64_t atMs,
                   const std::string& user = {});

// Makes the process's local time UTC, so that days and hours in the tests are fixed.
void UseUtc();

// 2026-03-10 00:00:00 UTC in milliseconds: a day the tests count from.
constexpr std::int64_t kDayMs = 86400000;
constexpr std::int64_t kHourMs = 3600000;
constexpr std::int64_t kMarch10Ms = 1773100800000;

}  // namespace norvane::test
