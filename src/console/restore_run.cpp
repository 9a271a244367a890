/*
 * Lists the originals that can still be restored and restores chosen ones. Both commands run as a
 * callable inside WithLedger, which checks the file, then opens the ledger and the originals store
 * of the same home, and turns a NorvaneError into a line on err and status 1.
 */
#include "console/restore_run.h"

#include <ctime>

#include "console/ledger_file_check.h"
#include "processing/ledger/file_identity.h"
#include "processing/restore/restore_original.h"
#include "tools/norvane_error.h"

namespace norvane {

namespace {
// 64 bits wide, because the product with a day count outgrows an int: 3660 days are
// 316,224,000,000 ms.
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

std::string TimeText(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// A TAB or line break in a header would split the line.
std::string Cell(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

bool Restorable(const LedgerRow& row, const OriginalsStore& originals) {
  return ActedOn(row) && originals.holds(KeptKey(row.entry.handled));
}

// The ledger of the home, for a run beside a running Norvane; none (said on err) when it must not be opened.
template <typename Use>
int WithLedger(const RuntimePaths& paths, std::FILE* err, Use use) {
  const std::string file = LedgerFile(paths);
  if (const std::string trouble = LedgerFileTrouble(file); !trouble.empty()) {
    std::fprintf(err, "%s\n", trouble.c_str());
    return 1;
  }
  // The ledger is opened inside the try, so a failure to open is reported like one during the
  // work.
  try {
    Ledger ledger(file);
    // The store is a temporary that ends with this call; use must not keep a reference to it or to
    // the ledger.
    return use(ledger, OriginalsStore(paths.StateDirectory()));
  } catch (const NorvaneError& error) {
    std::fprintf(err, "%s\n", error.what());
    return 1;
  }
}
}  // namespace

std::string ListText(Ledger& ledger, const OriginalsStore& originals,
                     const ListFilter& filter, std::int64_t nowMs) {
  std::string text = "Id\tTime\tUser\tPath\tFrom\tSubject\tPoints\n";
  // A sliding span, not calendar days: 7 days reach back exactly 604,800,000 ms from nowMs.
  // Without a filter, 0 takes in everything since 1970.
  const std::int64_t since = filter.days ? nowMs - *filter.days * kDayMs : 0;
  // Only a spam action keeps an original, so every row to list is a spam row.
  for (const LedgerRow& row : ledger.spamSince(since)) {
    const std::string& user = row.entry.user;
    // The user must match exactly, letter case included.
    if ((!filter.user.empty() && user != filter.user) || !Restorable(row, originals)) continue;
    text += std::to_string(row.id) + '\t' + TimeText(row.entry.handledAtMs) + '\t' + Cell(user) + '\t' +
            Cell(row.entry.path) + '\t' + Cell(row.entry.from) + '\t' + Cell(row.entry.subject) + '\t' +
            Cell(row.entry.points) + '\n';
  }
  return text;
}

int RunList(const RuntimePaths& paths, const ListFilter& filter, std::FILE* out,
            std::FILE* err) {
  return WithLedger(paths, err, [&](Ledger& ledger, const OriginalsStore& originals) {
    std::fputs(ListText(ledger, originals, filter, WallClockNs() / 1'000'000).c_str(), out);
    return 0;
  });
}

int RunRestore(const TIniRec& settings, const RuntimePaths& paths, const std::vector<std::string>& which,
               std::FILE* out, std::FILE* err) {
  return WithLedger(paths, err, [&](Ledger& ledger, const OriginalsStore& originals) {
    int status = 0;
    for (const std::string& one : which) {
      const RestoreResult result = RestoreOriginal(ledger, originals, settings, one, WallClockNs() / 1'000'000);
      std::fprintf(result.done ? out : err, "%s\n", result.text.c_str());
      // One failure marks the whole run but does not stop it; the remaining messages still get
      // their turn.
      if (!result.done) status = 1;
    }
    return status;
  });
}

}  // namespace norvane
