// Portable: the class library's event on the platform Event; no operating-system header here.
#include "platform/CEvent.h"

#include <new>

CEvent::CEvent(bool initiallyOwn, bool manualReset, const char* /*name*/, void* /*security*/)
    : m_event(platform::Event::Create(manualReset, initiallyOwn)) {
  if (!m_event) throw std::bad_alloc();
}

CEvent::~CEvent() = default;

bool CEvent::SetEvent() { return m_event->Set(); }

bool CEvent::ResetEvent() { return m_event->Reset(); }

bool CEvent::Lock(DWORD timeoutMs) { return m_event->Wait(timeoutMs) == platform::WaitResult::Signalled; }

platform::Waitable& CEvent::Waitable() { return *m_event; }
