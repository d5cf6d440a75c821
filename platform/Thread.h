// Threads: created suspended or running, resumed, awaited with a time-out; sleeping; ids.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Status.h"
#include "platform/Sync.h"

namespace platform {

using ThreadProc = uint32_t (*)(void* parameter);

// One thread of the process. Waiting on it succeeds once the procedure has returned.
// Destroying the object from another thread waits for the procedure to end (a thread that was
// never resumed ends without running it); destroying it from the thread itself (an auto-deleting
// thread object) detaches it.
class Thread : public Waitable {
 public:
  // Returns null with the last error set when the thread cannot be made.
  static std::unique_ptr<Thread> Create(ThreadProc proc, void* parameter, bool suspended);
  ~Thread() override;
  bool Resume();  // also true when the thread already runs
  WaitResult Wait(DWORD timeoutMs) override;
  bool IsFinished() const;
  uint32_t ExitCode() const;  // valid once finished
  uint32_t Id() const;

  struct Impl;

 private:
  explicit Thread(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

void Sleep(DWORD milliseconds);
uint32_t CurrentThreadId();

// Asks for sleeps and waits with a time-out that end within about a millisecond of it, for the
// whole process: Windows rounds them up to its timer's period (15.6 ms unless a program asks for
// less), Linux lets each run up to 50 us late (for this thread and those it makes from here on).
// The request lasts until the process ends. false when the system refuses it. Call it before the
// process's other threads are made.
bool UsePreciseTimers();

}  // namespace platform
