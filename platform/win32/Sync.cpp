// Win32: events, semaphores and the recursive mutex of platform/Sync.h as kernel objects.
#include "platform/Sync.h"

#include "platform/win32/Handle.h"

namespace platform {

// ---- Event ----

struct Event::Impl {
  win32::UniqueKernelHandle handle;
};

Event::Event(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Event::~Event() = default;

std::unique_ptr<Event> Event::Create(bool manualReset, bool initiallySignalled) {
  win32::UniqueKernelHandle handle(::CreateEventA(nullptr, manualReset, initiallySignalled, nullptr));
  if (!handle) return nullptr;
  return std::unique_ptr<Event>(new Event(std::make_unique<Impl>(Impl{std::move(handle)})));
}

bool Event::Set() { return ::SetEvent(m_impl->handle.get()) != FALSE; }
bool Event::Reset() { return ::ResetEvent(m_impl->handle.get()) != FALSE; }
WaitResult Event::Wait(DWORD timeoutMs) { return win32::WaitOn(m_impl->handle.get(), timeoutMs); }

// ---- Semaphore ----

struct Semaphore::Impl {
  win32::UniqueKernelHandle handle;
};

Semaphore::Semaphore(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Semaphore::~Semaphore() = default;

std::unique_ptr<Semaphore> Semaphore::Create(int32_t initialCount, int32_t maximumCount) {
  win32::UniqueKernelHandle handle(::CreateSemaphoreA(nullptr, initialCount, maximumCount, nullptr));
  if (!handle) return nullptr;
  return std::unique_ptr<Semaphore>(new Semaphore(std::make_unique<Impl>(Impl{std::move(handle)})));
}

// A count that would pass the maximum is refused by the system (ERROR_TOO_MANY_POSTS), which
// changes nothing then; a count below 1 is refused here, as not every implementation of the
// system call refuses it.
bool Semaphore::Release(int32_t count, int32_t* previousCount) {
  if (count < 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  LONG previous = 0;
  if (!::ReleaseSemaphore(m_impl->handle.get(), count, &previous)) return false;
  if (previousCount != nullptr) *previousCount = previous;
  return true;
}

WaitResult Semaphore::Wait(DWORD timeoutMs) { return win32::WaitOn(m_impl->handle.get(), timeoutMs); }

// ---- RecursiveMutex ----

struct RecursiveMutex::Impl {
  win32::UniqueKernelHandle handle;
};

RecursiveMutex::RecursiveMutex(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
RecursiveMutex::~RecursiveMutex() = default;

// A kernel mutex is recursive by nature: its owner may wait on it again and releases it as often.
std::unique_ptr<RecursiveMutex> RecursiveMutex::Create() {
  win32::UniqueKernelHandle handle(::CreateMutexA(nullptr, FALSE, nullptr));
  if (!handle) return nullptr;
  return std::unique_ptr<RecursiveMutex>(new RecursiveMutex(std::make_unique<Impl>(Impl{std::move(handle)})));
}

void RecursiveMutex::Lock() { (void)Wait(INFINITE); }

// ReleaseMutex by a thread that does not own the mutex fails with ERROR_NOT_OWNER.
bool RecursiveMutex::Unlock() { return ::ReleaseMutex(m_impl->handle.get()) != FALSE; }

WaitResult RecursiveMutex::Wait(DWORD timeoutMs) { return win32::WaitOn(m_impl->handle.get(), timeoutMs); }

}  // namespace platform
