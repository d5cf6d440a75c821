#include "platform/Process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/LastError.h"
#include "platform/tests/ChildRole.h"

namespace {

const bool kChildRole = testsupport::RunChildRoleIfAsked();

platform::UniqueProcess LaunchSelf(const char* role) {
  testsupport::ScopedChildRole scoped(role);
  platform::LaunchedProcess launched;
  EXPECT_TRUE(platform::LaunchProcess(platform::ModulePath(), &launched));
  EXPECT_NE(launched.processId, 0u);
  return platform::UniqueProcess(launched.process);
}

TEST(Process, ModulePathIsTheRunningExecutable) {
  char target[PATH_MAX] = {};
  ASSERT_GT(::readlink("/proc/self/exe", target, sizeof(target) - 1), 0);
  EXPECT_EQ(platform::ModulePath(), target);
  EXPECT_EQ(platform::CurrentProcessId(), static_cast<uint32_t>(::getpid()));
  EXPECT_EQ(platform::PathSeparator(), '/');
}

TEST(Process, LaunchOfAMissingExecutableFails) {
  platform::LaunchedProcess launched;
  EXPECT_FALSE(platform::LaunchProcess("/nonexistent/VorelAvSvc", &launched));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(launched.process, platform::kNoProcess);
}

TEST(Process, WaitGivesTheExitCodeOfAnEndedChild) {
  platform::UniqueProcess child = LaunchSelf("exit:7");
  ASSERT_TRUE(child);
  EXPECT_EQ(platform::WaitProcess(child.get(), 30000), platform::ProcessWait::Ended);
  uint32_t code = 0;
  EXPECT_TRUE(platform::GetProcessExitCode(child.get(), &code));
  EXPECT_EQ(code, 7u);
  // An ended process can no longer be terminated.
  EXPECT_FALSE(platform::TerminateProcess(child.get(), 1));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Process, TerminateEndsARunningChild) {
  platform::UniqueProcess child = LaunchSelf("sleep");
  ASSERT_TRUE(child);
  EXPECT_EQ(platform::WaitProcess(child.get(), 0), platform::ProcessWait::Timeout);
  uint32_t code = 0;
  EXPECT_TRUE(platform::GetProcessExitCode(child.get(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_TRUE(platform::TerminateProcess(child.get(), 1));
  EXPECT_EQ(platform::WaitProcess(child.get(), 30000), platform::ProcessWait::Ended);
  EXPECT_TRUE(platform::GetProcessExitCode(child.get(), &code));
  EXPECT_EQ(code, 128u + 9u);  // killed by SIGKILL
}

TEST(Process, HandlesThatAreNoLaunchedProcessFail) {
  for (platform::ProcessHandle handle : {platform::kNoProcess, platform::kCurrentProcess}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(platform::WaitProcess(handle, 0), platform::ProcessWait::Failed);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    uint32_t code = 0;
    EXPECT_FALSE(platform::GetProcessExitCode(handle, &code));
    platform::CloseProcess(handle);  // pseudo-handles are ignored
  }
}

}  // namespace
