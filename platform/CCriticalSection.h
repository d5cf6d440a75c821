// The class library's critical section: a recursive lock whose time-out is ignored.
// Portable: no operating-system header may be included here.
#pragma once

#include <memory>

#include "platform/Status.h"

namespace platform { class RecursiveMutex; }

class CCriticalSection {
 public:
  CCriticalSection();  // throws std::bad_alloc when the lock cannot be made
  ~CCriticalSection();
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

  // Enters the section, waiting as long as another thread owns it; the time-out is ignored.
  bool Lock(DWORD timeoutMs = INFINITE);
  bool Unlock();

 private:
  std::unique_ptr<platform::RecursiveMutex> m_mutex;
};
