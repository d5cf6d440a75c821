#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ipc/ICriticalSection.h"
#include "platform/Thread.h"

namespace {

// Starts a thread that takes the lock with `timeoutMs`, notes that it has it and leaves.
class Contender {
 public:
  Contender(ICriticalSection* lock, DWORD timeoutMs)
      : m_thread([this, lock, timeoutMs] {
          lock->Lock(timeoutMs);
          entered = true;
          lock->Unlock();
        }) {}
  ~Contender() { m_thread.join(); }
  std::atomic<bool> entered{false};

 private:
  std::thread m_thread;
};

TEST(CriticalSection, IsReentrantAndFreeOnlyAfterAsManyUnlocks) {
  ICriticalSection lock;
  EXPECT_TRUE(lock.Lock(INFINITE));
  EXPECT_TRUE(lock.Lock(INFINITE));  // the owner enters again at once
  Contender other(&lock, INFINITE);
  EXPECT_TRUE(lock.Unlock());
  platform::Sleep(50);
  EXPECT_FALSE(other.entered);  // still held once
  EXPECT_TRUE(lock.Unlock());
  while (!other.entered) platform::Sleep(1);
}

TEST(CriticalSection, TimeOutIsIgnored) {
  ICriticalSection lock;
  lock.Lock(INFINITE);
  Contender other(&lock, 0);
  platform::Sleep(50);
  EXPECT_FALSE(other.entered);  // a time-out of 0 still waits for the lock
  lock.Unlock();
  while (!other.entered) platform::Sleep(1);
}

}  // namespace
