// Scoped hold of the service lock (the decoder's ICriticalSection base), awaited without time-out.
#pragma once

#include "ipc/ICriticalSection.h"

class ServiceLock {
 public:
  explicit ServiceLock(ICriticalSection& lock) : m_lock(lock) { m_lock.Lock(INFINITE); }
  ~ServiceLock() { m_lock.Unlock(); }
  ServiceLock(const ServiceLock&) = delete;
  ServiceLock& operator=(const ServiceLock&) = delete;

 private:
  ICriticalSection& m_lock;
};
