// Win32: the threads, sleeping and thread ids of platform/Thread.h on CreateThread.
#include "platform/Thread.h"

#include <atomic>

#include "platform/win32/Handle.h"

namespace platform {

// The thread is always made suspended: a thread that is destroyed before it was resumed is
// resumed with `run` cleared and ends without calling its procedure, so nothing is left behind.
struct Thread::Impl {
  ThreadProc proc = nullptr;
  void* parameter = nullptr;
  std::atomic<bool> run{true};
  std::atomic<bool> resumed{false};
  win32::UniqueKernelHandle handle;
  DWORD id = 0;

  // Reads the object only before the procedure runs: an auto-deleting thread object destroys it
  // from inside the procedure.
  static unsigned long __stdcall Entry(void* self) {
    Impl* impl = static_cast<Impl*>(self);
    if (!impl->run.load()) return 0;
    const ThreadProc proc = impl->proc;
    void* const parameter = impl->parameter;
    return proc(parameter);
  }
};

Thread::Thread(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

std::unique_ptr<Thread> Thread::Create(ThreadProc proc, void* parameter, bool suspended) {
  if (proc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->proc = proc;
  impl->parameter = parameter;
  unsigned long id = 0;
  impl->handle.reset(::CreateThread(nullptr, 0, &Impl::Entry, impl.get(), CREATE_SUSPENDED, &id));
  if (!impl->handle) return nullptr;
  impl->id = static_cast<DWORD>(id);
  std::unique_ptr<Thread> thread(new Thread(std::move(impl)));
  if (!suspended) thread->Resume();
  return thread;
}

// From the thread itself the handle is closed and the thread runs on to its end. From another
// thread the destructor waits for the procedure to end.
Thread::~Thread() {
  if (m_impl->id == ::GetCurrentThreadId()) return;
  if (!m_impl->resumed.load()) {
    m_impl->run.store(false);
    ::ResumeThread(m_impl->handle.get());
  }
  win32::WaitOn(m_impl->handle.get(), INFINITE);
}

bool Thread::Resume() {
  if (::ResumeThread(m_impl->handle.get()) == static_cast<unsigned long>(-1)) return false;
  m_impl->resumed.store(true);
  return true;
}

WaitResult Thread::Wait(DWORD timeoutMs) { return win32::WaitOn(m_impl->handle.get(), timeoutMs); }

bool Thread::IsFinished() const { return win32::WaitOn(m_impl->handle.get(), 0) == WaitResult::Signalled; }

uint32_t Thread::ExitCode() const {
  unsigned long code = 0;
  ::GetExitCodeThread(m_impl->handle.get(), &code);
  return static_cast<uint32_t>(code);
}

uint32_t Thread::Id() const { return m_impl->id; }

void Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }

// The period asked for ends with the process.
bool UsePreciseTimers() { return ::timeBeginPeriod(1) == TIMERR_NOERROR; }

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::GetCurrentThreadId()); }

}  // namespace platform
