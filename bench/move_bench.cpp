// The move action into a MoveDir that already holds 100,000 spam files against one into an empty
// MoveDir: finding the next free spam_<n> name must not grow with the files already there.
// Run it with TMPDIR on a tmpfs to see Norvane's own cost; on a disk the file system's cost of a
// large directory (and its flushes) shows as well.
#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "processing/verdict/spam_actions.h"
#include "store/message_file.h"

using namespace norvane;

namespace {

constexpr int kMoves = 500;
constexpr int kFilesAlready = 100000;

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::trunc) << bytes; }

// Moves one message into moveDir; the nanoseconds the move took, or -1 when it failed.
qint64 MoveOnce(const std::string& root, const std::string& moveDir) {
  TIniRec settings;
  settings.MoveDir = moveDir;
  settings.MessageExtention = ".msg";
  const std::string message = root + "/inbox/m.msg";
  const std::string output = root + "/sa.tmp";
  Write(message, "Subject: bench\n\nspam\n");
  Write(output, "X-Spam-Flag: YES\nX-Spam-Status: Yes, hits=9.0\n\nspam\n");
  MessageFile scanned;
  if (OpenMessageBeneath(root + "/inbox", message, scanned) != MessageOpen::Opened) return -1;
  QElapsedTimer timer;
  timer.start();
  const std::string result = MoveAction(settings, scanned, output, nullptr);
  const qint64 spent = timer.nsecsElapsed();
  if (result == "Spam message moved.") return spent;
  std::fprintf(stderr, "move failed: %s\n", result.c_str());
  return -1;
}

// The file system's part of a move alone: an unnamed file written, flushed, linked under a new
// name and the directory flushed. The nanoseconds it took, or -1 when a step failed.
qint64 BareLinkOnce(const std::string& dir, int n) {
  QElapsedTimer timer;
  timer.start();
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const std::string name = "bare_" + std::to_string(n) + ".msg";
  const bool done = fd >= 0 && ::write(fd, "spam\n", 5) == 5 && ::fsync(fd) == 0 &&
                    ::linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0 && ::fsync(dirFd) == 0;
  ::close(fd);
  ::close(dirFd);
  return done ? timer.nsecsElapsed() : -1;
}

}  // namespace

int main() {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  for (const char* sub : {"/inbox", "/empty", "/full"}) std::filesystem::create_directories(root + sub);
  for (int n = 0; n < kFilesAlready; ++n) {
    const std::string name = root + "/full/spam_" + std::to_string(n) + ".msg";
    ::close(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  }
  // The first move into a directory reads its names once; every later one goes on from there.
  const qint64 firstEmpty = MoveOnce(root, root + "/empty");
  const qint64 firstFull = MoveOnce(root, root + "/full");
  std::printf("first move: %.3f ms into an empty MoveDir, %.3f ms beside %d spam files\n", firstEmpty / 1e6,
              firstFull / 1e6, kFilesAlready);
  // Alternating, so that the disk's own ups and downs fall on both sides alike.
  double empty = 0, full = 0;
  for (int i = 0; i < kMoves; ++i) {
    const qint64 intoEmpty = MoveOnce(root, root + "/empty");
    const qint64 intoFull = MoveOnce(root, root + "/full");
    if (intoEmpty < 0 || intoFull < 0) return 1;
    empty += intoEmpty / 1e9;
    full += intoFull / 1e9;
  }
  std::printf("%d moves: %.3f ms each into an empty MoveDir, %.3f ms each beside %d spam files (ratio %.2f)\n", kMoves,
              empty * 1000 / kMoves, full * 1000 / kMoves, kFilesAlready, full / empty);
  // What a big directory costs the file system itself: the part of a move no name search can save.
  double bareEmpty = 0, bareFull = 0;
  for (int i = 0; i < kMoves; ++i) {
    const qint64 intoEmpty = BareLinkOnce(root + "/empty", i);
    const qint64 intoFull = BareLinkOnce(root + "/full", i);
    if (intoEmpty < 0 || intoFull < 0) return 1;
    bareEmpty += intoEmpty / 1e9;
    bareFull += intoFull / 1e9;
  }
  std::printf("the file system's steps alone: %.3f ms into the empty one, %.3f ms beside the spam files (ratio %.2f)\n",
              bareEmpty * 1000 / kMoves, bareFull * 1000 / kMoves, bareFull / bareEmpty);
  return 0;
}
