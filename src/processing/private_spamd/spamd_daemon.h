#pragma once

#include <QObject>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "processing/private_spamd/spamd_command.h"
#include "processing/records/debug_log.h"
#include "tools/unique_fd.h"

namespace norvane {

class SpamdPing;

// One spamd of ours as a child in a process group of its own, from its start until it answers PING
// and while it serves. It ends with us whatever ends us (a guard in its group kills the group when
// our end of a pipe closes), and its whole group is ended when it stops or dies.
// Main thread; the callbacks run from the event loop.
class SpamdDaemon final : public QObject {
 public:
  enum class State { Stopped, Starting, Ready };
  struct Events {
    // Its socket takes connections, though no child may answer yet: they wait in its backlog.
    std::function<void()> listening;
    std::function<void()> ready;
    // Died, or never answered within the start limit; the text says which. Not after stop().
    std::function<void(const std::string&)> ended;
  };

  SpamdDaemon(const DebugLog& debug, Events events);
  // Ends the daemon's group and waits (bounded) for it.
  ~SpamdDaemon() override;

  // Starts command once the one running, if any, has ended. Returns the failure text (the old
  // socket cannot be removed), empty when under way.
  std::string start(const SpamdCommand& command);
  // Ends the daemon; no callback follows.
  void stop();
  // Ends the daemon as though it had died: it is no longer Ready, and ended follows.
  void kill();
  // One PING: answered says whether it said PONG within limit; connected, when its connection is open.
  void probe(std::chrono::milliseconds limit, std::function<void(bool answered)> answered,
             std::function<void()> connected = {});

  State state() const { return state_; }
  // Ready, or starting with its socket taking connections.
  bool takesConnections() const { return state_ == State::Ready || (state_ == State::Starting && listening_); }
  const SpamdCommand& command() const { return command_; }
  qint64 pid() const;
  // Counts the daemons started: a scan's failure tells of the one it was sent to.
  uint64_t generation() const { return generation_; }

  // For tests: how long a start may take before it counts as failed (120 s).
  void setStartLimit(std::chrono::milliseconds limit) { startLimit_ = limit; }

 private:
  void launch();
  void poll();
  void finished(int exitCode, QProcess::ExitStatus status);
  void signalGroup(int signal);
  void readErrors();

  const DebugLog& debug_;
  Events events_;
  SpamdCommand command_;
  std::optional<SpamdCommand> next_;  // to start when the running one has ended
  State state_ = State::Stopped;
  bool stopping_ = false;
  bool gaveUp_ = false;  // the start limit passed: ended is told that, not the exit
  bool listening_ = false;  // told for this start
  std::unique_ptr<QProcess> process_;
  qint64 group_ = 0;
  uint64_t generation_ = 0;
  QTimer pollTimer_;
  QTimer startTimer_;
  std::chrono::milliseconds startLimit_{120000};
  std::vector<std::unique_ptr<SpamdPing>> pings_;
  std::vector<char*> argv_;
  UniqueFd guardRead_;   // the guard's end, held until the child has its copy
  UniqueFd guardWrite_;  // ours alone: closed by our end, it tells the guard
  pid_t parent_ = 0;
  pid_t leader_ = 0;  // written by the child: the daemon's process and group
  long guard_ = 0;    // written by the child: the guard's process
  char guardByte_ = 0;  // what the guard reads, in its own copy of our memory
};

}  // namespace norvane
