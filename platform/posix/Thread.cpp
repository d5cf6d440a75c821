// POSIX only: the threads, sleeping and thread ids of platform/Thread.h on pthreads.
#include "platform/Thread.h"

#include <errno.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include "platform/LastError.h"
#include "platform/posix/Monitor.h"

namespace platform {

namespace {

// What the thread and its object share; it lives as long as either of them.
struct ThreadState {
  posix::Monitor monitor;
  ThreadProc proc = nullptr;
  void* parameter = nullptr;
  uint32_t id = 0;          // guarded by monitor; set once the thread runs
  bool resumed = false;     // guarded by monitor
  bool abandoned = false;   // guarded by monitor; the object went away before Resume
  bool finished = false;    // guarded by monitor
  uint32_t exitCode = 0;    // guarded by monitor; valid once finished
};

void* ThreadEntry(void* arg) {
  std::shared_ptr<ThreadState> state(std::move(*static_cast<std::shared_ptr<ThreadState>*>(arg)));
  delete static_cast<std::shared_ptr<ThreadState>*>(arg);

  state->monitor.Lock();
  state->id = CurrentThreadId();
  state->monitor.NotifyAll();
  state->monitor.WaitFor(INFINITE, [&] { return state->resumed || state->abandoned; });
  const bool run = state->resumed;
  state->monitor.Unlock();

  const uint32_t code = run ? state->proc(state->parameter) : 0;

  posix::Monitor::Guard guard(state->monitor);
  state->exitCode = code;
  state->finished = true;
  state->monitor.NotifyAll();
  return nullptr;
}

}  // namespace

struct Thread::Impl {
  std::shared_ptr<ThreadState> state;
  pthread_t handle{};
};

Thread::Thread(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

std::unique_ptr<Thread> Thread::Create(ThreadProc proc, void* parameter, bool suspended) {
  if (proc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto state = std::make_shared<ThreadState>();
  if (int rc = state->monitor.Init(); rc != 0) {
    SetLastErrorFromNative(rc);
    return nullptr;
  }
  state->proc = proc;
  state->parameter = parameter;

  auto impl = std::make_unique<Impl>();
  impl->state = state;
  auto* arg = new std::shared_ptr<ThreadState>(state);
  if (int rc = pthread_create(&impl->handle, nullptr, ThreadEntry, arg); rc != 0) {
    delete arg;
    SetLastErrorFromNative(rc);
    return nullptr;
  }
  {
    // The id is known once the thread runs; waiting for it keeps Id() valid at once.
    posix::Monitor::Guard guard(state->monitor);
    state->monitor.WaitFor(INFINITE, [&] { return state->id != 0; });
  }
  std::unique_ptr<Thread> thread(new Thread(std::move(impl)));
  if (!suspended) thread->Resume();
  return thread;
}

// From the thread itself (an object that deletes itself at the end of its procedure) the thread
// is detached. From another thread the destructor waits for the procedure to end; a thread that was
// never resumed is told to end without running its procedure, so nothing is left behind.
Thread::~Thread() {
  if (pthread_equal(m_impl->handle, pthread_self())) {
    pthread_detach(m_impl->handle);
    return;
  }
  {
    posix::Monitor::Guard guard(m_impl->state->monitor);
    if (!m_impl->state->resumed) {
      m_impl->state->abandoned = true;
      m_impl->state->monitor.NotifyAll();
    }
  }
  pthread_join(m_impl->handle, nullptr);
}

bool Thread::Resume() {
  posix::Monitor::Guard guard(m_impl->state->monitor);
  m_impl->state->resumed = true;
  m_impl->state->monitor.NotifyAll();
  return true;
}

WaitResult Thread::Wait(DWORD timeoutMs) {
  ThreadState& state = *m_impl->state;
  posix::Monitor::Guard guard(state.monitor);
  return state.monitor.WaitFor(timeoutMs, [&] { return state.finished; }) ? WaitResult::Signalled
                                                                          : WaitResult::Timeout;
}

bool Thread::IsFinished() const {
  posix::Monitor::Guard guard(m_impl->state->monitor);
  return m_impl->state->finished;
}

uint32_t Thread::ExitCode() const {
  posix::Monitor::Guard guard(m_impl->state->monitor);
  return m_impl->state->exitCode;
}

uint32_t Thread::Id() const {
  posix::Monitor::Guard guard(m_impl->state->monitor);
  return m_impl->state->id;
}

void Sleep(DWORD milliseconds) {
  const timespec deadline = posix::MonotonicDeadline(milliseconds);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(gettid()); }

// The slack is a thread's own, and a new thread starts with its maker's.
bool UsePreciseTimers() {
  if (prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0) return true;
  SetLastErrorFromNative(errno);
  return false;
}

}  // namespace platform
