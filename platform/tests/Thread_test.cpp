/*
 * Runs real threads through creation, suspended start, timed waits, exit codes and refusal of a
 * null procedure, for Thread and for CWinThread. Tests hand a Probe to ProbeProc, which records
 * that it ran and then blocks on the probe's event, so the test decides when the thread may end.
 * The probe lives on the test's stack, so the thread must be done with it, or never have been
 * resumed, before the test returns.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/CWinThread.h"
#include "platform/LastError.h"

namespace {

using platform::Event;
using platform::Thread;
using platform::WaitResult;

struct Probe {
  std::atomic<bool> ran{false};
  std::atomic<uint32_t> seenId{0};
  std::unique_ptr<Event> release = Event::Create(true, false);
  uint32_t exitCode = 0;
};

uint32_t ProbeProc(void* parameter) {
  auto* probe = static_cast<Probe*>(parameter);
  // The id is stored before the flag, so whoever sees ran as true also finds seenId filled in.
  probe->seenId = platform::CurrentThreadId();
  probe->ran = true;
  probe->release->Wait(INFINITE);
  return probe->exitCode;
}

TEST(ThreadTest, SuspendedThreadRunsOnlyAfterResume) {
  Probe probe;
  // A failure HRESULT has its top bit set, so the comparison below also shows that the exit code
  // comes back with all 32 bits.
  probe.exitCode = static_cast<DWORD>(HRESULT_BROKEN_PIPE);
  auto thread = Thread::Create(ProbeProc, &probe, /*suspended=*/true);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(thread->Id(), 0u);
  EXPECT_NE(thread->Id(), platform::CurrentThreadId());
  EXPECT_EQ(thread->Wait(20), WaitResult::Timeout);
  EXPECT_FALSE(probe.ran.load());

  EXPECT_TRUE(thread->Resume());
  probe.release->Set();
  EXPECT_EQ(thread->Wait(INFINITE), WaitResult::Signalled);
  EXPECT_TRUE(probe.ran.load());
  EXPECT_TRUE(thread->IsFinished());
  EXPECT_EQ(thread->ExitCode(), static_cast<DWORD>(HRESULT_BROKEN_PIPE));
  EXPECT_EQ(probe.seenId.load(), thread->Id());
  EXPECT_EQ(thread->Wait(0), WaitResult::Signalled) << "an ended thread stays signalled";
}

TEST(ThreadTest, RunningThreadTimesOutUntilItEnds) {
  Probe probe;
  auto thread = Thread::Create(ProbeProc, &probe, /*suspended=*/false);
  ASSERT_NE(thread, nullptr);
  // It does not matter whether the thread has started yet: it cannot end before release is set.
  EXPECT_EQ(thread->Wait(0), WaitResult::Timeout);
  EXPECT_FALSE(thread->IsFinished());
  probe.release->Set();
  EXPECT_EQ(thread->Wait(INFINITE), WaitResult::Signalled);
}

TEST(ThreadTest, DestroyingANeverResumedThreadEndsItWithoutRunning) {
  Probe probe;
  auto thread = Thread::Create(ProbeProc, &probe, /*suspended=*/true);
  ASSERT_NE(thread, nullptr);
  thread.reset();  // returns: the thread ends instead of waiting for a Resume
  EXPECT_FALSE(probe.ran.load());
}

TEST(ThreadTest, NullProcedureIsRefused) {
  // Cleared first, so that an error left by an earlier call cannot satisfy the check below.
  SetLastError(0);
  EXPECT_EQ(Thread::Create(nullptr, nullptr, false), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CWinThreadTest, SuspendedWithoutAutoDeleteIsAwaitedAndDeletedByItsOwner) {
  Probe probe;
  probe.exitCode = 7;
  CWinThread* thread = AfxBeginThread(ProbeProc, &probe, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  // Must happen while the thread is still suspended: once resumed it could end and delete the
  // object, and the later Wait, ExitCode and delete would use freed memory.
  thread->m_bAutoDelete = false;
  EXPECT_EQ(thread->Wait(10), WaitResult::Timeout);
  EXPECT_FALSE(probe.ran.load());
  EXPECT_EQ(thread->ResumeThread(), 1u);
  EXPECT_EQ(thread->ResumeThread(), 0u) << "already running";
  probe.release->Set();
  EXPECT_EQ(thread->Wait(INFINITE), WaitResult::Signalled);
  EXPECT_EQ(thread->ExitCode(), 7u);
  EXPECT_EQ(thread->ThreadId(), probe.seenId.load());
  delete thread;
}

// The object deletes itself on its own thread once the procedure returns; the leak checker of
// the sanitizer build reports it if it does not.
TEST(CWinThreadTest, AutoDeleteObjectDeletesItself) {
  Probe probe;
  // Set before the thread exists, so the wait in ProbeProc does not hold it up.
  probe.release->Set();
  auto done = Event::Create(false, false);
  struct Context {
    Probe* probe;
    Event* done;
  } context{&probe, done.get()};
  CWinThread* thread = AfxBeginThread(
      [](void* p) -> uint32_t {
        auto* c = static_cast<Context*>(p);
        ProbeProc(c->probe);
        c->done->Set();
        return 0;
      },
      &context);
  ASSERT_NE(thread, nullptr);
  // Waits on the separate event because the thread object may already be gone; done is set after
  // ProbeProc has returned, when the probe is no longer used.
  EXPECT_EQ(done->Wait(INFINITE), WaitResult::Signalled);
  EXPECT_TRUE(probe.ran.load());
}

TEST(CWinThreadTest, NullProcedureIsRefused) {
  SetLastError(0);
  EXPECT_EQ(AfxBeginThread(nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The service asks for them at its start; a refusal would leave its pauses at the system's timer
// period.
TEST(ThreadTest, PreciseTimersAreGranted) { EXPECT_TRUE(platform::UsePreciseTimers()); }

}  // namespace
