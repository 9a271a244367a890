#pragma once

#include <chrono>
#include <functional>

namespace norvane::test {

// Runs the event loop until condition holds or the timeout passes; returns whether it held.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace norvane::test
