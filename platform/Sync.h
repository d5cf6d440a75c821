// Kernel-object stand-ins: events, semaphores, a recursive mutex, and one wait with a time-out.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Status.h"

namespace platform {

enum class WaitResult { Signalled, Timeout, Failed };

// Something a thread can wait on. Wait(0) polls; Wait(INFINITE) waits for ever.
// Waiting on an auto-reset event or a semaphore consumes the signal or one unit.
class Waitable {
 public:
  virtual ~Waitable() = default;
  virtual WaitResult Wait(DWORD timeoutMs) = 0;
};

// Win32 semantics: manual-reset stays signalled until Reset; auto-reset releases one waiter.
class Event : public Waitable {
 public:
  // Returns null with the last error set when the object cannot be made.
  static std::unique_ptr<Event> Create(bool manualReset, bool initiallySignalled);
  ~Event() override;
  bool Set();
  bool Reset();
  WaitResult Wait(DWORD timeoutMs) override;

  struct Impl;

 private:
  explicit Event(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

// Counting semaphore with a maximum; a Release that would pass the maximum (or a count below 1)
// fails with ERROR_TOO_MANY_POSTS (ERROR_INVALID_PARAMETER for a count below 1) and changes nothing.
class Semaphore : public Waitable {
 public:
  // Returns null with the last error set when the object cannot be made or the counts are invalid.
  static std::unique_ptr<Semaphore> Create(int32_t initialCount, int32_t maximumCount);
  ~Semaphore() override;
  bool Release(int32_t count = 1, int32_t* previousCount = nullptr);
  WaitResult Wait(DWORD timeoutMs) override;

  struct Impl;

 private:
  explicit Semaphore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

// Recursive mutex: the owning thread may take it again and must release it as often.
// Wait takes ownership (with a time-out); Unlock by a thread that does not own it fails with
// ERROR_NOT_OWNER.
class RecursiveMutex : public Waitable {
 public:
  static std::unique_ptr<RecursiveMutex> Create();
  ~RecursiveMutex() override;
  void Lock();
  bool Unlock();
  WaitResult Wait(DWORD timeoutMs) override;

  struct Impl;

 private:
  explicit RecursiveMutex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
