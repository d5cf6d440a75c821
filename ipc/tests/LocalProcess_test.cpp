/*
 * Exercises ILocalProcess as a record of a path and a process: how a path is split, what the
 * record says of the calling process, and how a launched one is waited for, ended and cleared.
 * Real children are copies of this test binary, started in a role that they carry out instead of
 * the tests. The role is in force only around Start, and the exit code tells the parent what the
 * child did. S_FALSE stands for "nothing to do" throughout, as opposed to a failure.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#endif

#include <cerrno>
#include <string>

#include "ipc/ILocalProcess.h"
#include "platform/Process.h"
#include "testing/ChildRole.h"

namespace {

// Initialised before main, so a child asked for a role does not get as far as the tests.
const bool kChildRole = vorel::testing::RunChildRoleIfAsked({
    {"terminate-self",
     [] {
       ILocalProcess self;
       self.AttachToSelf();
       self.Terminate();
       return 99;  // not reached: Terminate ends the calling process with 1
     }},
});

// A path written with '/' in this system's separators.
std::string NativePath(std::string path) {
  // Changes nothing on POSIX, where the separator is '/' already.
  for (char& c : path)
    if (c == '/') c = platform::PathSeparator();
  return path;
}

// An ILocalProcess that describes this test binary, launched anew in a child role.
void PointAtSelf(ILocalProcess* process) {
  // SetPath writes into the string it is given, so it gets a local copy.
  std::string path = platform::ModulePath();
  process->SetPath(path.data());
}

TEST(LocalProcess, SetPathSplitsAtTheLastSeparator) {
  struct Case {
    const char* path;
    const char* directory;
    const char* fileName;
  };
  // In the first row the last separator is at index 10, which leaves ten characters of directory.
  // In the second it is at index 0, so the directory is empty; in the third nothing follows it, so
  // the file name is.
  const Case cases[] = {
      {"/opt/vorel/VorelAvSvc", "/opt/vorel", "VorelAvSvc"},
      {"/VorelAvSvc", "", "VorelAvSvc"},
      {"/opt/vorel/", "/opt/vorel", ""},
      {"VorelAvSvc.exe", "kept", "VorelAvSvc.exe"},  // no separator: the directory stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ILocalProcess process;
    // Preset so that the row without a separator can show the directory was left alone.
    process.SetDirectory("kept");
    std::string path = NativePath(c.path);
    process.SetPath(path.data());
    EXPECT_EQ(process.GetDirectory(), NativePath(c.directory));
    EXPECT_STREQ(process.GetFileName(), c.fileName);
    if (std::string(c.directory) != "kept") {
      // Compared through c_str() because the cut is a null character inside the string: path
      // itself keeps its old length and the bytes behind the cut.
      EXPECT_EQ(path.c_str(), NativePath(c.directory));  // the caller's string is cut at the separator
    }
  }
}

// Paths as a host writes them, unchanged: Windows takes '/' between the parts too, a POSIX system
// takes a backslash as part of a name.
TEST(LocalProcess, SetPathSplitsAtEitherSeparatorWhereTheSystemTakesBoth) {
  struct Case {
    const char* path;
    const char* directory;
    const char* fileName;
  };
#ifdef _WIN32
  // Whichever of the two separators comes last decides the cut; the others stay in the directory
  // as written.
  const Case cases[] = {
      {"C:/vorel/VorelAvSvc.exe", "C:/vorel", "VorelAvSvc.exe"},
      {"C:\\vorel/bin\\VorelAvSvc.exe", "C:\\vorel/bin", "VorelAvSvc.exe"},
      {"C:\\vorel\\bin/VorelAvSvc.exe", "C:\\vorel\\bin", "VorelAvSvc.exe"},
  };
#else
  // In the second row a backslash comes after the last '/', yet it does not split and stays in the
  // file name.
  const Case cases[] = {
      {"/opt/vorel\\bin/VorelAvSvc", "/opt/vorel\\bin", "VorelAvSvc"},
      {"/opt/vorel/Vorel\\AvSvc", "/opt/vorel", "Vorel\\AvSvc"},
  };
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ILocalProcess process;
    std::string path = c.path;
    process.SetPath(path.data());
    EXPECT_STREQ(process.GetDirectory(), c.directory);
    EXPECT_STREQ(process.GetFileName(), c.fileName);
  }
}

TEST(LocalProcess, AttachToSelfDescribesTheCallingProcess) {
  ILocalProcess self;
  self.AttachToSelf();
  EXPECT_EQ(std::string(self.GetDirectory()) + platform::PathSeparator() + self.GetFileName(),
            platform::ModulePath());
  EXPECT_EQ(self.GetProcessId(), platform::CurrentProcessId());
  EXPECT_EQ(std::string(self.GetInstanceName()),
            std::string(self.GetFileName()) + "." + std::to_string(platform::CurrentProcessId()));
  // Taken as a string before SetPath is called, so the comparison below does not rest on a pointer
  // into the record.
  const std::string ownFileName = self.GetFileName();
  EXPECT_TRUE(self.IsCurrentProcess());
  EXPECT_TRUE(self.HasProcess());
  EXPECT_TRUE(self.IsRunning());
  EXPECT_EQ(self.Wait(INFINITE), E_ABORT);  // at once: a process never waits for itself
  EXPECT_EQ(self.Start(), S_FALSE);
  std::string other = NativePath("/elsewhere/Other");
  // A record of the calling process ignores a new path, so the file name stays.
  self.SetPath(other.data());
  EXPECT_EQ(self.GetFileName(), ownFileName);
  uint32_t code = 0;
  EXPECT_EQ(self.GetExitCode(&code), E_HANDLE);
}

TEST(LocalProcess, InstanceNameIsFileNamePointProcessId) {
  ILocalProcess process;
  std::string path = NativePath("/svc/VorelAvSvc.exe");
  process.SetPath(path.data());
  // No process has been started, so the id part is 0.
  EXPECT_STREQ(process.GetInstanceName(), "VorelAvSvc.exe.0");
}

TEST(LocalProcess, EmptyRecordHasNothingToWaitForOrTerminate) {
  ILocalProcess process;
  EXPECT_FALSE(process.HasProcess());
  EXPECT_FALSE(process.IsRunning());
  EXPECT_FALSE(process.IsCurrentProcess());
  EXPECT_EQ(process.Wait(0), S_FALSE);
  EXPECT_EQ(process.Terminate(), S_FALSE);
}

TEST(LocalProcess, LaunchedProcessThatEndsByItself) {
  ILocalProcess child;
  PointAtSelf(&child);
  {
    vorel::testing::ScopedChildRole role("exit:3");
    ASSERT_EQ(child.Start(), S_OK);
  }
  const uint32_t pid = child.GetProcessId();
  EXPECT_NE(pid, 0u);
  EXPECT_EQ(child.Start(), S_FALSE);  // a process is held: nothing launched
  EXPECT_EQ(child.GetProcessId(), pid);
  // The 30 seconds are only an upper bound; the wait returns once the child has ended.
  EXPECT_EQ(child.Wait(30000), S_OK);
  EXPECT_FALSE(child.IsRunning());
  EXPECT_TRUE(child.HasProcess());  // the record stays after the end
  // For a process that has already ended, Terminate does not clear the record: the exit code can
  // still be read below.
  EXPECT_EQ(child.Terminate(), S_FALSE);
  uint32_t code = 0;
  EXPECT_EQ(child.GetExitCode(&code), S_OK);
  EXPECT_EQ(code, 3u);

  EXPECT_EQ(child.Reset(), S_OK);
  EXPECT_FALSE(child.HasProcess());
  EXPECT_STREQ(child.GetDirectory(), "");
  EXPECT_STREQ(child.GetFileName(), "");
  EXPECT_EQ(child.GetProcessId(), 0u);
  EXPECT_EQ(child.GetThreadId(), 0u);
}

TEST(LocalProcess, TerminateKillsALaunchedProcessAndResets) {
  ILocalProcess child;
  PointAtSelf(&child);
  {
    vorel::testing::ScopedChildRole role("sleep");
    ASSERT_EQ(child.Start(), S_OK);
  }
  EXPECT_TRUE(child.IsRunning());
  // A process still running when the time is up gives E_ABORT, not S_FALSE, which an empty record
  // returns.
  EXPECT_EQ(child.Wait(0), E_ABORT);
  // Read before Terminate, which clears the record. Only the POSIX check below uses it.
  [[maybe_unused]] const uint32_t pid = child.GetProcessId();
  EXPECT_EQ(child.Terminate(), S_OK);
  EXPECT_FALSE(child.HasProcess());
  EXPECT_STREQ(child.GetFileName(), "");
#ifndef _WIN32
  // Reaped, not left as a zombie: the id names no process any more.
  EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1);
  // Signal 0 delivers nothing and only tests whether the id exists. A zombie would still be found
  // and make kill return 0.
  EXPECT_EQ(errno, ESRCH);
#endif
}

TEST(LocalProcess, TerminateOnTheCallingProcessExitsWithOne) {
  ILocalProcess child;
  PointAtSelf(&child);
  {
    vorel::testing::ScopedChildRole role("terminate-self");
    ASSERT_EQ(child.Start(), S_OK);
  }
  ASSERT_EQ(child.Wait(30000), S_OK);
  uint32_t code = 0;
  EXPECT_EQ(child.GetExitCode(&code), S_OK);
  // Terminate ends the child with 1; a 99 would mean that it had returned to the role.
  EXPECT_EQ(code, 1u);
}

TEST(LocalProcess, StartOfAMissingExecutableFails) {
  ILocalProcess process;
  std::string path = NativePath("/nonexistent/VorelAvSvc");
  process.SetPath(path.data());
  // The folder is missing as well as the file, and the status expected is the one for the path.
  EXPECT_EQ(process.Start(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(process.HasProcess());
}

}  // namespace
