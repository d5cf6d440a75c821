// ICriticalSection: the lock a class carries as a base, over the class library's critical section.
#pragma once

#include "platform/CCriticalSection.h"
#include "platform/Status.h"

class ICriticalSection {
 public:
  ICriticalSection() = default;  // throws std::bad_alloc when the lock cannot be made
  virtual ~ICriticalSection() = default;
  ICriticalSection(const ICriticalSection&) = delete;
  ICriticalSection& operator=(const ICriticalSection&) = delete;

  // Enters the lock, waiting as long as another thread owns it: the time-out is ignored. The
  // owning thread may enter again and must leave as often. Returns true.
  virtual bool Lock(DWORD timeoutMs);
  // Leaves the lock once; true.
  virtual bool Unlock();

 private:
  CCriticalSection m_section;
};
