#include "processing/ledger/usable_ledger.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/norvane_error.h"

namespace norvane {

namespace {
// Why file cannot be the ledger; empty when it can be tried. SQLite would block on a FIFO.
std::string NotAFile(const std::string& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  return "Message ledger: not a regular file";
}

// damaged: the file itself is no ledger (then it may be set aside), not a place that fails for now.
std::unique_ptr<Ledger> TryOpen(const std::string& file, std::string& trouble, bool& damaged) {
  trouble = NotAFile(file);
  damaged = !trouble.empty();
  if (damaged) return nullptr;
  try {
    return std::make_unique<Ledger>(file);
  } catch (const LedgerDamaged& error) {
    trouble = error.what();
    damaged = true;
  } catch (const NorvaneError& error) {
    trouble = error.what();
  }
  return nullptr;
}

// Renames file and its -wal and -shm to aside; false (errno set) when file itself cannot go.
bool SetAside(const std::string& file, const std::string& aside) {
  if (::rename(file.c_str(), aside.c_str()) != 0) return false;
  for (const char* suffix : {"-wal", "-shm"}) ::rename((file + suffix).c_str(), (aside + suffix).c_str());
  return true;
}

UsableLedger InMemory(const std::string& trouble) {
  return {std::make_unique<Ledger>(":memory:"), trouble + "; messages are remembered only until Norvane ends."};
}
}  // namespace

UsableLedger OpenUsableLedger(const std::string& file, const std::string& timeText) {
  std::string trouble;
  bool damaged = false;
  if (std::unique_ptr<Ledger> ledger = TryOpen(file, trouble, damaged)) return {std::move(ledger), {}};
  // A full disk, a lock or a right that fails keeps a sound file where it is: it is tried again.
  if (!damaged) return InMemory(trouble);
  const std::string aside = file + ".unusable-" + timeText;
  if (!SetAside(file, aside)) return InMemory(trouble + " (cannot set it aside: " + std::strerror(errno) + ")");
  std::string again;
  std::unique_ptr<Ledger> fresh = TryOpen(file, again, damaged);
  if (!fresh) return InMemory(trouble + "; set aside as \"" + aside + "\", but no new one can be made: " + again);
  return {std::move(fresh), "The ledger \"" + file + "\" could not be used (" + trouble + "); it was set aside as \"" +
                                aside + "\" and a new one made."};
}

}  // namespace norvane
