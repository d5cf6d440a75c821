// Portable: the class library's thread object and AfxBeginThread on platform::Thread.
#include "platform/CWinThread.h"

#include <new>

CWinThread::~CWinThread() = default;

uint32_t CWinThread::ResumeThread() {
  if (!m_thread) return 0xFFFFFFFFu;
  if (!m_suspended) return 0;
  m_suspended = false;
  return m_thread->Resume() ? 1 : 0xFFFFFFFFu;
}

platform::WaitResult CWinThread::Wait(DWORD timeoutMs) { return m_thread->Wait(timeoutMs); }

uint32_t CWinThread::ExitCode() const { return m_thread->ExitCode(); }

uint32_t CWinThread::ThreadId() const { return m_thread->Id(); }

// Runs the procedure; an auto-deleting object is deleted here, on its own thread, which detaches it.
// m_bAutoDelete is read after the procedure: the creator sets it while the thread is suspended.
uint32_t CWinThread::Trampoline(void* self) {
  auto* thread = static_cast<CWinThread*>(self);
  const uint32_t code = thread->m_proc(thread->m_parameter);
  if (thread->m_bAutoDelete) delete thread;
  return code;
}

// Thread priorities other than normal are accepted and not applied: raising one may fail for a
// normal user, and such a failure is ignored. Stack size 0 is the default; others are ignored too.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, void* parameter, int /*priority*/, unsigned /*stackSize*/,
                           uint32_t createFlags, void* /*security*/) {
  if (proc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* thread = new (std::nothrow) CWinThread();
  if (thread == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  thread->m_proc = proc;
  thread->m_parameter = parameter;
  // Always made suspended, so that the object is complete before its procedure can delete it.
  thread->m_thread = platform::Thread::Create(&CWinThread::Trampoline, thread, /*suspended=*/true);
  if (!thread->m_thread) {
    delete thread;
    return nullptr;
  }
  thread->m_suspended = true;
  if ((createFlags & CREATE_SUSPENDED) == 0) thread->ResumeThread();
  return thread;
}
