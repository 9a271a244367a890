/*
 * Looks at the ledger and its SQLite companion files with stat alone, opening none of them.
 */
#include "console/ledger_file.h"

#include <sys/stat.h>

#include <cerrno>

namespace norvane {

std::string LedgerFileProblem(const std::string& ledgerFile) {
  struct stat st {};
  if (::stat(ledgerFile.c_str(), &st) != 0 && errno == ENOENT)
    return "No message ledger at " + ledgerFile + ": Norvane has not handled a message with this home yet.";
  for (const char* part : {"", "-wal", "-shm"}) {
    const std::string file = ledgerFile + part;
    // An absent "-wal" or "-shm" is no problem; stat follows links, so a link's target counts.
    if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return "The message ledger " + file + " is not a regular file; it was not read.";
  }
  return {};
}

}  // namespace norvane
