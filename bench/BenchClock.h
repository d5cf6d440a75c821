// The benchmarks' clock: a steady clock and the milliseconds elapsed since a point of it.
#pragma once

#include <chrono>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace bench
