// Scoped hold of the service lock (the decoder's ICriticalSection base), awaited without time-out.
#pragma once

#include "ipc/ICriticalSection.h"

class ServiceLock {
 public:
  explicit ServiceLock(ICriticalSection& lock) : m_lock(lock) { (void)m_lock.ICriticalSection::Lock(INFINITE); }
  ~ServiceLock() { (void)m_lock.ICriticalSection::Unlock(); }
  ServiceLock(const ServiceLock&) = delete;
  ServiceLock& operator=(const ServiceLock&) = delete;

 private:
  ICriticalSection& m_lock;
};
