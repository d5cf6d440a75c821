// Portable: the class library's critical section on the platform's recursive mutex.
#include "platform/CCriticalSection.h"

#include <new>

#include "platform/Sync.h"

CCriticalSection::CCriticalSection() : m_mutex(platform::RecursiveMutex::Create()) {
  if (!m_mutex) throw std::bad_alloc();
}

CCriticalSection::~CCriticalSection() = default;

// The time-out is ignored: a critical section waits as long as another thread owns it.
bool CCriticalSection::Lock(DWORD /*timeoutMs*/) {
  m_mutex->Lock();
  return true;
}

bool CCriticalSection::Unlock() { return m_mutex->Unlock(); }
