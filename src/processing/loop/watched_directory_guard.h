#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <string>
#include <sys/types.h>

namespace norvane {

// Looks every few seconds whether the watched directory is still the one being watched (and hears
// from the watcher when its watch ended). When it was deleted or moved away it says lost() once, then waits for a directory under that name and
// says back(). Main thread; nothing raises.
class WatchedDirectoryGuard final : public QObject {
  Q_OBJECT

 public:
  explicit WatchedDirectoryGuard(QObject* parent = nullptr);

  // Starts guarding the directory now at path; false when there is none.
  bool start(const std::string& path);
  void stop();
  bool waiting() const { return waiting_; }
  // The directory came back but could not be watched: look again at the next check.
  void waitAgain() { waiting_ = true; }
  // The watcher lost the directory's own watch: lost now, and back as soon as a directory stands
  // under the name, also one made again at once with the same inode number.
  void watchEnded();

  void setInterval(std::chrono::milliseconds interval) { timer_.setInterval(interval); }

 signals:
  void lost();
  void back();

 private:
  void check();

  QTimer timer_;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool waiting_ = false;
};

}  // namespace norvane
