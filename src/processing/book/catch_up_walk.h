#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "processing/ledger/file_identity.h"

namespace norvane {

// A message file found by a catch-up walk: its path (the watched directory joined with the
// name below it) and its identity.
struct FoundMessage {
  std::string path;
  FileIdentity identity;
  bool leftover = false;  // a hidden name of Norvane's where messages lie, not a message
  bool seen = false;  // in a Maildir's cur/: never a new message, maybe one a user moved
  bool inTmp = false;  // in a Maildir's tmp/: maybe a spam action's copy, named but never delivered
};

// What a walk looks for: regular files that the message rule takes (named ...extension, or with
// maildir in a Maildir's new/), in directory (and the tree below it with subtree), whose status
// changed after sinceNs; beside them, the hidden names an action cut off may have left, and the
// files in the tmp/ of those Maildirs and of their Maildir++ folders, where an action cut off may
// have left its copy. Without messages only what cut-off actions may have left.
struct CatchUpRequest {
  std::string directory;
  bool subtree = false;
  std::string extension;
  std::int64_t sinceNs = 0;
  bool maildir = false;
  bool seenToo = false;  // also the files in the Maildirs' cur/ and Maildir++ folders (learning from moves)
  bool messages = true;
};

// Walks the watched tree on a thread of its own, so the event loop never waits for the disk,
// and hands the messages it found back on the main thread, oldest change first. Links are never
// followed; directories that cannot be read are passed over. Main thread; nothing raises.
class CatchUpWalk final : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~CatchUpWalk() override;  // stops a walk under way and waits for its thread

  // A walk already under way is stopped first: its findings are dropped.
  void start(CatchUpRequest request);
  void cancel();
  bool running() const { return running_; }

  // The walk itself, on the calling thread; stops early (returning what it has) once stop is set.
  static std::vector<FoundMessage> Walk(const CatchUpRequest& request, const std::atomic<bool>& stop);

 signals:
  void finished(const std::vector<norvane::FoundMessage>& found);

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  bool running_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace norvane
