// POSIX only: a pthread mutex with a condition variable on CLOCK_MONOTONIC, used by Sync and Thread.
#pragma once

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <cstdint>

#include "platform/Status.h"

namespace platform::posix {

// The CLOCK_MONOTONIC time timeoutMs milliseconds from now.
inline timespec MonotonicDeadline(DWORD timeoutMs) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

// The lock and wake-up behind every waitable object. Time-outs are measured on CLOCK_MONOTONIC,
// so changing the wall clock never shortens or stretches a wait.
class Monitor {
 public:
  Monitor() = default;
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;
  ~Monitor() {
    if (m_ready) {
      pthread_cond_destroy(&m_cond);
      pthread_mutex_destroy(&m_mutex);
    }
  }

  // 0, or the errno-style code of the failing call.
  int Init() {
    pthread_condattr_t attr;
    int rc = pthread_condattr_init(&attr);
    if (rc != 0) return rc;
    rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (rc == 0) rc = pthread_cond_init(&m_cond, &attr);
    pthread_condattr_destroy(&attr);
    if (rc != 0) return rc;
    rc = pthread_mutex_init(&m_mutex, nullptr);
    if (rc != 0) {
      pthread_cond_destroy(&m_cond);
      return rc;
    }
    m_ready = true;
    return 0;
  }

  void Lock() { pthread_mutex_lock(&m_mutex); }
  void Unlock() { pthread_mutex_unlock(&m_mutex); }
  void NotifyOne() { pthread_cond_signal(&m_cond); }
  void NotifyAll() { pthread_cond_broadcast(&m_cond); }

  // With the lock held: waits until ready() holds or timeoutMs pass (INFINITE: for ever, 0: only
  // tests). Returns whether ready() holds.
  template <typename Ready>
  bool WaitFor(DWORD timeoutMs, Ready ready) {
    if (ready()) return true;
    if (timeoutMs == 0) return false;
    if (timeoutMs == INFINITE) {
      while (!ready()) pthread_cond_wait(&m_cond, &m_mutex);
      return true;
    }
    const timespec deadline = MonotonicDeadline(timeoutMs);
    while (!ready()) {
      if (pthread_cond_timedwait(&m_cond, &m_mutex, &deadline) == ETIMEDOUT) return ready();
    }
    return true;
  }

  // Holds the lock for one scope.
  class Guard {
   public:
    explicit Guard(Monitor& monitor) : m_monitor(monitor) { m_monitor.Lock(); }
    ~Guard() { m_monitor.Unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    Monitor& m_monitor;
  };

 private:
  pthread_mutex_t m_mutex;
  pthread_cond_t m_cond;
  bool m_ready = false;
};

}  // namespace platform::posix
