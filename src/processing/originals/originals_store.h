#pragma once

// The originals of the messages a spam action changed or removed, kept so that the action can be
// undone: one file per handled message in <state>/originals/ (mode 0700), named after the scanned
// file's identity, holding its owner, group, mode, mtime and its bytes compressed. A failing step
// says why in reason (when given): the step, the file or directory, the system's error text.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "store/message_file.h"
#include "tools/unique_fd.h"

namespace norvane {

// The scanned file by device, inode, size and mtime (nanoseconds), as the ledger knows it.
struct OriginalKey {
  std::int64_t device = 0;
  std::int64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
};

OriginalKey KeyOf(const struct stat& st);

// A kept message as it was before the action.
struct KeptOriginal {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  struct timespec modified {};
  std::string bytes;
};

// What a prune removed; byCap of them only because the size cap was reached.
struct OriginalsPruned {
  int byAge = 0;
  int byCap = 0;
};

// The kept originals of one state directory. Every call opens the folder anew, never through a
// link. Any thread; file calls only.
class OriginalsStore {
 public:
  explicit OriginalsStore(const std::string& stateDir);

  const std::string& folder() const { return folder_; }

  // Reads the open message (its descriptor, whatever its name holds by now) and keeps it, written
  // and flushed with its directory entry before this returns. False when it could not be kept.
  bool keep(const MessageFile& message, std::string* reason = nullptr) const;
  // The kept original of the scanned file; none when it is not kept or cannot be read.
  std::optional<KeptOriginal> read(const OriginalKey& key, std::string* reason = nullptr) const;
  bool holds(const OriginalKey& key) const;
  void remove(const OriginalKey& key) const;
  // The bytes the kept files take on disk.
  std::int64_t totalBytes() const;
  // Removes those kept before keptBeforeMs (milliseconds since the epoch), then the oldest until
  // they take at most capBytes (0: no cap).
  OriginalsPruned prune(std::int64_t keptBeforeMs, std::int64_t capBytes) const;

 private:
  // The folder, made when missing and create is set; invalid (errno set) when it cannot be had
  // or something else than our own directory stands under its name.
  UniqueFd openFolder(bool create, std::string* reason) const;

  std::string folder_;
};

// The name a kept original takes in the folder.
std::string OriginalName(const OriginalKey& key);

}  // namespace norvane
