#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "ipc/ICriticalSection.h"

namespace {

// A negative check ("the other thread has not entered") can only wait: this long, stated here.
constexpr auto kNothingHappensWithin = std::chrono::milliseconds(50);
// Bound of the wait for the other thread to enter once the lock is free; only a fault reaches it.
constexpr auto kEntersWithin = std::chrono::seconds(30);

// Starts a thread that takes the lock with `timeoutMs`, makes `entered` ready once it has it,
// and leaves.
class Contender {
 public:
  Contender(ICriticalSection* lock, DWORD timeoutMs)
      : m_thread([this, lock, timeoutMs] {
          lock->Lock(timeoutMs);
          m_entered.set_value();
          lock->Unlock();
        }) {}
  ~Contender() { m_thread.join(); }

  // True once the thread has had the lock, within `wait`.
  bool EntersWithin(std::chrono::milliseconds wait) { return m_future.wait_for(wait) == std::future_status::ready; }

 private:
  std::promise<void> m_entered;
  std::future<void> m_future = m_entered.get_future();
  std::thread m_thread;
};

TEST(CriticalSection, IsReentrantAndFreeOnlyAfterAsManyUnlocks) {
  ICriticalSection lock;
  EXPECT_TRUE(lock.Lock(INFINITE));
  EXPECT_TRUE(lock.Lock(INFINITE));  // the owner enters again at once
  Contender other(&lock, INFINITE);
  EXPECT_TRUE(lock.Unlock());
  EXPECT_FALSE(other.EntersWithin(kNothingHappensWithin)) << "entered while still held once";
  EXPECT_TRUE(lock.Unlock());
  EXPECT_TRUE(other.EntersWithin(kEntersWithin));
}

TEST(CriticalSection, TimeOutIsIgnored) {
  ICriticalSection lock;
  lock.Lock(INFINITE);
  Contender other(&lock, 0);
  EXPECT_FALSE(other.EntersWithin(kNothingHappensWithin)) << "a time-out of 0 did not wait for the lock";
  lock.Unlock();
  EXPECT_TRUE(other.EntersWithin(kEntersWithin));
}

}  // namespace
