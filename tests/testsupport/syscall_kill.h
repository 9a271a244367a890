#pragma once

#include <functional>

namespace norvane::test {

enum class Run { Killed, Finished, NotTraceable };

// Runs action in a traced child and kills it right after its stop-th system call has returned: what
// a killed process leaves on disk is what its last completed system call left.
Run RunAndKillAfter(const std::function<void()>& action, int stop);

}  // namespace norvane::test
