// The precise timers of platform/Thread.h on Linux: the slack asked for reaches the threads made
// afterwards, which is where the service's pauses are slept (the decode-ahead thread).
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include "platform/Thread.h"

namespace {

uint32_t ReadSlack(void* out) {
  *static_cast<long*>(out) = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
  return 0;
}

TEST(PreciseTimers, ReachTheThreadsMadeAfterwards) {
  ASSERT_TRUE(platform::UsePreciseTimers());
  long slack = -1;
  auto thread = platform::Thread::Create(&ReadSlack, &slack, false);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(thread->Wait(INFINITE), platform::WaitResult::Signalled);
  EXPECT_EQ(slack, 1);
}

}  // namespace
