// POSIX only: events, semaphores and the recursive mutex of platform/Sync.h on pthreads.
#include "platform/Sync.h"

#include <pthread.h>

#include "platform/LastError.h"
#include "platform/posix/Monitor.h"

namespace platform {

namespace {

// Makes an Impl whose monitor is initialised; null with the last error set otherwise.
template <typename Impl>
std::unique_ptr<Impl> NewImpl() {
  auto impl = std::make_unique<Impl>();
  // Init hands back an error number, 0 for success, and that number is passed on as the last
  // error. The Impl made above is freed on this return.
  if (int rc = impl->monitor.Init(); rc != 0) {
    SetLastErrorFromNative(rc);
    return nullptr;
  }
  return impl;
}

WaitResult ToWaitResult(bool signalled) { return signalled ? WaitResult::Signalled : WaitResult::Timeout; }

}  // namespace

// ---- Event ----

struct Event::Impl {
  posix::Monitor monitor;
  bool manualReset = false;
  bool signalled = false;  // guarded by monitor
};

Event::Event(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defaulted here, after Impl is defined, since deleting the Impl needs its complete type.
Event::~Event() = default;

std::unique_ptr<Event> Event::Create(bool manualReset, bool initiallySignalled) {
  auto impl = NewImpl<Impl>();
  if (!impl) return nullptr;
  impl->manualReset = manualReset;
  impl->signalled = initiallySignalled;
  return std::unique_ptr<Event>(new Event(std::move(impl)));
}

// The flag stays set until a wait or Reset clears it, so a Set with nobody waiting is not lost.
// Two Sets before an auto-reset wait still count as one.
bool Event::Set() {
  posix::Monitor::Guard guard(m_impl->monitor);
  m_impl->signalled = true;
  if (m_impl->manualReset) {
    m_impl->monitor.NotifyAll();
  } else {
    m_impl->monitor.NotifyOne();
  }
  return true;
}

bool Event::Reset() {
  posix::Monitor::Guard guard(m_impl->monitor);
  m_impl->signalled = false;
  return true;
}

WaitResult Event::Wait(DWORD timeoutMs) {
  posix::Monitor::Guard guard(m_impl->monitor);
  const bool signalled = m_impl->monitor.WaitFor(timeoutMs, [this] { return m_impl->signalled; });
  // Still under the monitor, so the waiter that saw the flag also takes it: with three waiters on
  // an auto-reset event, one Set lets one through and the others find the flag false again.
  if (signalled && !m_impl->manualReset) m_impl->signalled = false;
  return ToWaitResult(signalled);
}

// ---- Semaphore ----

struct Semaphore::Impl {
  posix::Monitor monitor;
  int32_t count = 0;  // guarded by monitor
  int32_t maximum = 0;
};

Semaphore::Semaphore(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Semaphore::~Semaphore() = default;

std::unique_ptr<Semaphore> Semaphore::Create(int32_t initialCount, int32_t maximumCount) {
  if (maximumCount < 1 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto impl = NewImpl<Impl>();
  if (!impl) return nullptr;
  impl->count = initialCount;
  impl->maximum = maximumCount;
  return std::unique_ptr<Semaphore>(new Semaphore(std::move(impl)));
}

bool Semaphore::Release(int32_t count, int32_t* previousCount) {
  if (count < 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  posix::Monitor::Guard guard(m_impl->monitor);
  // Written as a subtraction because the sum of both counts could overflow int32_t, while maximum
  // - count cannot, both being at least 1. With a maximum of 5 and a count of 3, releasing 3
  // compares 3 > 2 and fails: nothing is added, not even in part, and previousCount is not
  // written.
  if (m_impl->count > m_impl->maximum - count) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return false;
  }
  if (previousCount != nullptr) *previousCount = m_impl->count;
  m_impl->count += count;
  if (count == 1) {
    m_impl->monitor.NotifyOne();
  } else {
    // Several units can satisfy several waiters. With 2 released and three threads waiting, two
    // take a unit each and the third finds the count at 0 and goes on waiting.
    m_impl->monitor.NotifyAll();
  }
  return true;
}

WaitResult Semaphore::Wait(DWORD timeoutMs) {
  posix::Monitor::Guard guard(m_impl->monitor);
  const bool available = m_impl->monitor.WaitFor(timeoutMs, [this] { return m_impl->count > 0; });
  if (available) --m_impl->count;
  return ToWaitResult(available);
}

// ---- RecursiveMutex ----

struct RecursiveMutex::Impl {
  posix::Monitor monitor;
  bool owned = false;    // guarded by monitor
  pthread_t owner{};     // guarded by monitor; meaningful while owned
  uint32_t depth = 0;    // guarded by monitor
};

RecursiveMutex::RecursiveMutex(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
RecursiveMutex::~RecursiveMutex() = default;

std::unique_ptr<RecursiveMutex> RecursiveMutex::Create() {
  auto impl = NewImpl<Impl>();
  if (!impl) return nullptr;
  return std::unique_ptr<RecursiveMutex>(new RecursiveMutex(std::move(impl)));
}

void RecursiveMutex::Lock() { (void)Wait(INFINITE); }

bool RecursiveMutex::Unlock() {
  posix::Monitor::Guard guard(m_impl->monitor);
  if (!m_impl->owned || !pthread_equal(m_impl->owner, pthread_self())) {
    SetLastError(ERROR_NOT_OWNER);
    return false;
  }
  // Only the outermost Unlock frees the mutex: after three Locks depth goes 3, 2, 1, 0, and the
  // first two calls wake nobody.
  if (--m_impl->depth == 0) {
    m_impl->owned = false;
    m_impl->monitor.NotifyOne();
  }
  return true;
}

WaitResult RecursiveMutex::Wait(DWORD timeoutMs) {
  const pthread_t self = pthread_self();
  posix::Monitor::Guard guard(m_impl->monitor);
  // Must come before the wait below: an owner that waited for owned to turn false would wait for
  // itself. Each success here needs its own Unlock.
  if (m_impl->owned && pthread_equal(m_impl->owner, self)) {
    ++m_impl->depth;
    return WaitResult::Signalled;
  }
  if (!m_impl->monitor.WaitFor(timeoutMs, [this] { return !m_impl->owned; })) return WaitResult::Timeout;
  m_impl->owned = true;
  m_impl->owner = self;
  m_impl->depth = 1;
  return WaitResult::Signalled;
}

}  // namespace platform
