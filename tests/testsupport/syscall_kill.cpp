/*
 * Forks a child that asks to be traced and stops itself before the action, while the parent moves
 * it from one system call stop to the next. Calls stop on entry and on exit; only exits are
 * counted.
 */
#include "testsupport/syscall_kill.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norvane::test {

Run RunAndKillAfter(const std::function<void()>& action, int stop) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(111);
    ::raise(SIGSTOP);
    action();
    ::_exit(0);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return Run::NotTraceable;
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int returned = 0;
  int pass = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, pass);
    if (::waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) return Run::Finished;
    pass = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      // A signal meant for the child, not a system call stop: the next PTRACE_SYSCALL delivers it.
      pass = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
    // Counting starts at zero: with stop 2, two calls return and the child dies at the third.
    if (info.op == PTRACE_SYSCALL_INFO_EXIT && returned++ == stop) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return Run::Killed;
    }
  }
}

}  // namespace norvane::test
