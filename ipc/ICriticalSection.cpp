// ICriticalSection: forwards to the class library's critical section.
#include "ipc/ICriticalSection.h"

bool ICriticalSection::Lock(DWORD timeoutMs) { return m_section.Lock(timeoutMs); }

bool ICriticalSection::Unlock() { return m_section.Unlock(); }
