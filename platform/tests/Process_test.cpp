/*
 * Exercises launching, waiting, exit codes and termination with the test executable as its own
 * child. LaunchSelf sets a role, starts ModulePath() and hands the handle to a UniqueProcess,
 * which the tests then wait on, query or terminate. The failure tests need no child: they pass
 * paths that do not exist, or handles that LaunchProcess did not give.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/LastError.h"
#include "testing/ChildRole.h"
#include "testing/TestSystem.h"

namespace {

// Initialised by the same static initialisation that registers the tests, so a launched copy looks
// for its role before it runs tests.
const bool kChildRole = vorel::testing::RunChildRoleIfAsked();

// The scoped role lives until the return, so it is in place while LaunchProcess runs. ASSERT
// macros need a void function, hence EXPECT here and ASSERT_TRUE(child) in the callers.
platform::UniqueProcess LaunchSelf(const char* role) {
  vorel::testing::ScopedChildRole scoped(role);
  platform::LaunchedProcess launched;
  EXPECT_TRUE(platform::LaunchProcess(platform::ModulePath(), &launched));
  EXPECT_NE(launched.processId, 0u);
  return platform::UniqueProcess(launched.process);
}

TEST(Process, ModulePathIsTheRunningExecutable) {
  const std::filesystem::path module = platform::ModulePath();
  EXPECT_TRUE(module.is_absolute()) << module;
  EXPECT_TRUE(std::filesystem::is_regular_file(module)) << module;
  EXPECT_EQ(module.filename().string().rfind("platform_tests", 0), 0u) << module;
  EXPECT_NE(platform::CurrentProcessId(), 0u);
  EXPECT_EQ(platform::PathSeparator(), static_cast<char>(std::filesystem::path::preferred_separator));
}

// A missing folder on the way and a missing file in an existing folder are told apart.
TEST(Process, LaunchOfAMissingExecutableFails) {
  // A string and not a char: adding a char to a literal would be pointer arithmetic.
  const std::string sep(1, platform::PathSeparator());
  const std::string ownFolder = std::filesystem::path(platform::ModulePath()).parent_path().string();
  struct Case {
    std::string path;
    DWORD error;
  };
  const Case cases[] = {
      {sep + "nonexistent" + sep + "VorelAvSvc", ERROR_PATH_NOT_FOUND},
      {ownFolder + sep + "NoSuchExecutable", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    platform::LaunchedProcess launched;
    EXPECT_FALSE(platform::LaunchProcess(c.path, &launched));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(launched.process, platform::kNoProcess);
  }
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
  // A wait of 0 only polls: the child must still be running.
  EXPECT_EQ(platform::WaitProcess(child.get(), 0), platform::ProcessWait::Timeout);
  uint32_t code = 0;
  EXPECT_TRUE(platform::GetProcessExitCode(child.get(), &code));
  // The query succeeds for a running child too, so its return value alone does not tell that the
  // child has ended.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_TRUE(platform::TerminateProcess(child.get(), 1));
  EXPECT_EQ(platform::WaitProcess(child.get(), 30000), platform::ProcessWait::Ended);
  // Read only after the wait gave Ended, so the code is final: 1 on Windows, 137 on POSIX.
  EXPECT_TRUE(platform::GetProcessExitCode(child.get(), &code));
  // Windows reports the exit code given to TerminateProcess; POSIX kills with SIGKILL, whose
  // status tells the signal.
  EXPECT_EQ(code, vorel::testing::kWindows ? 1u : 128u + 9u);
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
