// Waiting in a test for a state that no event announces (a file, a process's end seen from
// outside, a listening socket): look again every few milliseconds, up to a stated bound.
#pragma once

#include <chrono>
#include <thread>

namespace vorel::testing {

// True as soon as condition() holds; false when it still does not after `timeoutMs`.
template <class Condition>
bool WaitUntil(Condition condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace vorel::testing
