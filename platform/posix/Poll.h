// POSIX only: poll with a time-out in milliseconds that a signal does not cut short.
#pragma once

#include <errno.h>
#include <poll.h>

#include <chrono>
#include <climits>

#include "platform/Status.h"

namespace platform::posix {

// Polls `entries` for up to timeoutMs (INFINITE and values beyond int wait for ever); a poll
// interrupted by a signal goes on with the time left. poll's result: the number of ready entries,
// 0 on time-out, -1 with errno set on failure.
inline int PollFor(pollfd* entries, nfds_t count, DWORD timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int wait = timeoutMs > static_cast<DWORD>(INT_MAX) ? -1 : static_cast<int>(timeoutMs);
    const int ready = ::poll(entries, count, wait);
    if (ready >= 0 || errno != EINTR) return ready;
    if (timeoutMs != INFINITE) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      timeoutMs = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
    }
  }
}

}  // namespace platform::posix
