// The class library's thread object and AfxBeginThread.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/LastError.h"
#include "platform/Thread.h"

using AFX_THREADPROC = uint32_t (*)(void* parameter);

constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr uint32_t CREATE_SUSPENDED = 4;

class CWinThread {
 public:
  ~CWinThread();
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;
  uint32_t ResumeThread();  // the previous suspend count, 0xFFFFFFFF on failure
  // Waits for the thread to end; the thread handle's wait.
  platform::WaitResult Wait(DWORD timeoutMs);
  uint32_t ExitCode() const;  // valid once the thread has ended
  uint32_t ThreadId() const;

  // When true (the default) the object deletes itself once the thread procedure has returned.
  bool m_bAutoDelete = true;

 private:
  friend CWinThread* AfxBeginThread(AFX_THREADPROC, void*, int, unsigned, uint32_t, void*);
  CWinThread() = default;
  static uint32_t Trampoline(void* self);
  AFX_THREADPROC m_proc = nullptr;
  void* m_parameter = nullptr;
  std::unique_ptr<platform::Thread> m_thread;
  bool m_suspended = false;  // used by the creating thread only
};

// Starts a thread running proc(parameter). Null with the last error set on failure.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, void* parameter, int priority = THREAD_PRIORITY_NORMAL,
                           unsigned stackSize = 0, uint32_t createFlags = 0, void* security = nullptr);
