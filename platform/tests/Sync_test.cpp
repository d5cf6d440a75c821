/*
 * Checks events, semaphores, the recursive mutex and CEvent, mostly by polling with Wait(0) and
 * comparing the WaitResult. Where threads take part, a signal that must come is awaited with
 * INFINITE, so a slow machine cannot fail the test, though a lost wake-up would hang it. That a
 * signal does not come is checked with a zero or short timeout. Threads are joined before the
 * objects they use go out of scope.
 */
#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/CEvent.h"
#include "platform/LastError.h"

namespace {

using platform::Event;
using platform::RecursiveMutex;
using platform::Semaphore;
using platform::WaitResult;

TEST(EventTest, ResetModesAndInitialState) {
  struct Case {
    const char* name;
    bool manualReset;
    bool initiallySignalled;
    WaitResult first;
    WaitResult second;
  };
  const Case cases[] = {
      {"manual, signalled: stays signalled", true, true, WaitResult::Signalled, WaitResult::Signalled},
      {"manual, not signalled", true, false, WaitResult::Timeout, WaitResult::Timeout},
      {"auto, signalled: one wait consumes it", false, true, WaitResult::Signalled, WaitResult::Timeout},
      {"auto, not signalled", false, false, WaitResult::Timeout, WaitResult::Timeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto event = Event::Create(c.manualReset, c.initiallySignalled);
    ASSERT_NE(event, nullptr);
    // Two polls in a row tell the modes apart: an auto-reset event that starts signalled gives
    // Signalled and then Timeout, a manual one gives Signalled twice.
    EXPECT_EQ(event->Wait(0), c.first);
    EXPECT_EQ(event->Wait(0), c.second);
    EXPECT_TRUE(event->Set());
    EXPECT_TRUE(event->Reset());
    EXPECT_EQ(event->Wait(0), WaitResult::Timeout) << "Reset clears the signal";
  }
}

TEST(EventTest, BoundedWaitTimesOutAndSetWakesAWaiter) {
  auto event = Event::Create(false, false);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->Wait(20), WaitResult::Timeout);
  // The order of Set and Wait does not matter: an early signal stays until a wait consumes it.
  std::thread setter([&] { event->Set(); });
  EXPECT_EQ(event->Wait(INFINITE), WaitResult::Signalled);
  setter.join();
}

TEST(EventTest, AutoResetReleasesOneWaiterPerSetManualReleasesAll) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    auto event = Event::Create(manual, false);
    // Counts the waiters that have returned. Each raises woken before its Release, so once a wait
    // on done succeeds, woken includes that waiter.
    auto done = Semaphore::Create(0, 2);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
      waiters.emplace_back([&] {
        if (event->Wait(INFINITE) == WaitResult::Signalled) ++woken;
        done->Release(1);
      });
    }
    event->Set();
    ASSERT_EQ(done->Wait(INFINITE), WaitResult::Signalled);
    if (manual) {
      ASSERT_EQ(done->Wait(INFINITE), WaitResult::Signalled);
      EXPECT_EQ(woken.load(), 2);
    } else {
      EXPECT_EQ(done->Wait(50), WaitResult::Timeout) << "a second waiter woke on one Set";
      EXPECT_EQ(woken.load(), 1);
      // Frees the waiter still blocked; without this second Set the join below would never return.
      event->Set();
      ASSERT_EQ(done->Wait(INFINITE), WaitResult::Signalled);
    }
    for (auto& t : waiters) t.join();
  }
}

TEST(SemaphoreTest, CreateRejectsInvalidCounts) {
  struct Case {
    int32_t initial;
    int32_t maximum;
  };
  // One case for each broken rule: the maximum must be at least 1, and the initial count must lie
  // between 0 and the maximum.
  const Case cases[] = {{0, 0}, {-1, 1}, {2, 1}, {0, -5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.initial << " of " << c.maximum);
    SetLastError(0);
    EXPECT_EQ(Semaphore::Create(c.initial, c.maximum), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(SemaphoreTest, ReleaseBeyondTheMaximumFailsAndChangesNothing) {
  auto semaphore = Semaphore::Create(1, 2);
  ASSERT_NE(semaphore, nullptr);
  int32_t previous = -1;
  SetLastError(0);
  // 1 + 2 would exceed the maximum of 2. The release is all or nothing: no single unit is added,
  // and previous keeps its -1.
  EXPECT_FALSE(semaphore->Release(2, &previous));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(previous, -1);
  EXPECT_FALSE(semaphore->Release(0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  EXPECT_TRUE(semaphore->Release(1, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(semaphore->Release(1)) << "count is at its maximum";
  // Exactly two waits succeed, so the count was 2: the initial unit plus the one good release,
  // with nothing left from the failed ones.
  EXPECT_EQ(semaphore->Wait(0), WaitResult::Signalled);
  EXPECT_EQ(semaphore->Wait(0), WaitResult::Signalled);
  EXPECT_EQ(semaphore->Wait(0), WaitResult::Timeout);
}

TEST(SemaphoreTest, ReleaseWakesABlockedWaiter) {
  auto semaphore = Semaphore::Create(0, 1);
  std::thread waiter([&] { EXPECT_EQ(semaphore->Wait(INFINITE), WaitResult::Signalled); });
  // May run before the waiter blocks; the unit is then kept for it, so the test needs no delay.
  EXPECT_TRUE(semaphore->Release(1));
  waiter.join();
  EXPECT_EQ(semaphore->Wait(0), WaitResult::Timeout) << "the waiter took the unit";
}

TEST(RecursiveMutexTest, OwnerReentersOthersWaitUntilLastUnlock) {
  auto mutex = RecursiveMutex::Create();
  ASSERT_NE(mutex, nullptr);
  mutex->Lock();
  EXPECT_EQ(mutex->Wait(0), WaitResult::Signalled) << "the owner takes it again";
  // Waits on a fresh thread, because the owner's own wait would succeed at once. That thread also
  // unlocks what it took, as ownership belongs to a thread, and the join makes result ready to
  // read.
  auto otherWait = [&](DWORD timeoutMs) {
    WaitResult result = WaitResult::Failed;
    std::thread([&] {
      result = mutex->Wait(timeoutMs);
      if (result == WaitResult::Signalled) mutex->Unlock();
    }).join();
    return result;
  };
  EXPECT_EQ(otherWait(0), WaitResult::Timeout);
  // Lock and the owner's Wait each count as one hold, so this first Unlock leaves the mutex owned.
  EXPECT_TRUE(mutex->Unlock());
  EXPECT_EQ(otherWait(10), WaitResult::Timeout) << "still held once";
  EXPECT_TRUE(mutex->Unlock());
  EXPECT_EQ(otherWait(0), WaitResult::Signalled);
}

TEST(RecursiveMutexTest, UnlockWithoutOwnershipFails) {
  auto mutex = RecursiveMutex::Create();
  SetLastError(0);
  EXPECT_FALSE(mutex->Unlock());
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  mutex->Lock();
  // Starts as true, so the false expected below can only come from the other thread's Unlock.
  bool unlockedByOther = true;
  std::thread([&] { unlockedByOther = mutex->Unlock(); }).join();
  EXPECT_FALSE(unlockedByOther);
  // The refused call must not have cost the owner its hold.
  EXPECT_TRUE(mutex->Unlock());
}

TEST(RecursiveMutexTest, ExcludesOtherThreads) {
  auto mutex = RecursiveMutex::Create();
  int counter = 0;  // guarded by mutex
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        mutex->Lock();
        // Locked twice so that the increment and the inner Unlock run under a nested hold. An
        // update lost between threads would leave the counter below 4 x 2000.
        mutex->Lock();
        ++counter;
        mutex->Unlock();
        mutex->Unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
}

TEST(CEventTest, LockSetAndReset) {
  // The arguments are initial state, then manual reset: the reverse of Event::Create.
  CEvent manual(false, true);
  EXPECT_FALSE(manual.Lock(0));
  EXPECT_TRUE(manual.SetEvent());
  EXPECT_TRUE(manual.Lock(0));
  EXPECT_TRUE(manual.Lock(0)) << "manual reset stays signalled";
  EXPECT_TRUE(manual.ResetEvent());
  EXPECT_FALSE(manual.Lock(10));

  // Without the second argument the event resets itself, so the first Lock consumes the initial
  // signal.
  CEvent autoReset(true);
  EXPECT_TRUE(autoReset.Lock(0));
  EXPECT_FALSE(autoReset.Lock(0));
  autoReset.SetEvent();
  // A signal set through CEvent must be seen by a wait on the object that Waitable gives.
  EXPECT_EQ(autoReset.Waitable().Wait(INFINITE), WaitResult::Signalled);
}

}  // namespace
