// The class library's event object.
// Portable: no operating-system header may be included here.
#pragma once

#include <memory>

#include "platform/Sync.h"

class CEvent {
 public:
  // Throws std::bad_alloc when the event cannot be made, as the class library does.
  CEvent(bool initiallyOwn = false, bool manualReset = false, const char* name = nullptr,
         void* security = nullptr);
  ~CEvent();
  bool SetEvent();
  bool ResetEvent();
  // Waits up to timeoutMs; true when the event was signalled.
  bool Lock(DWORD timeoutMs = INFINITE);
  platform::Waitable& Waitable();

 private:
  std::unique_ptr<platform::Event> m_event;
};
