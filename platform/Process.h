// Processes: the running process's identity, launching an executable, waiting, terminating.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Status.h"
#include "platform/UniqueHandle.h"

namespace platform {

// An opaque process handle. 0 is "no process"; kCurrentProcess is the pseudo-handle of the
// calling process, which is never closed.
using ProcessHandle = intptr_t;
constexpr ProcessHandle kNoProcess = 0;
constexpr ProcessHandle kCurrentProcess = -1;

// Full path of the running executable (/proc/self/exe on Linux); empty on failure.
std::string ModulePath();
uint32_t CurrentProcessId();

// Resident memory of a process in bytes (VmRSS; the working set on Windows); 0 when it cannot be
// read.
uint64_t ProcessResidentBytes(uint32_t processId);

// The path separator of this system's paths ('/' here, '\\' on Windows).
char PathSeparator();
// Whether `c` separates the parts of a path: '/' here; on Windows '\\' and '/' alike, as the
// system takes either.
bool IsPathSeparator(char c);

// What this system's executable file names end with: "" here, ".exe" on Windows.
const char* ExecutableSuffix();

struct LaunchedProcess {
  ProcessHandle process = kNoProcess;
  uint32_t processId = 0;
  uint32_t threadId = 0;
};

// The variable in which LaunchProcess names the caller's process id to the child, in decimal, on
// POSIX: a child that lost its parent before it could watch it tells from it that the process that
// started it has ended (platform/TerminationRequest.h). Windows keeps a child's parent id itself.
constexpr const char* kLauncherIdVariable = "VORELAV_PARENT_PID";

// Starts the executable with no arguments, the caller's environment (on POSIX with
// kLauncherIdVariable set) and current directory. The child inherits the standard streams and no
// other handle. Returns false with the last error set on failure (ERROR_FILE_NOT_FOUND for a
// missing executable, ERROR_PATH_NOT_FOUND when a folder of its path is missing).
bool LaunchProcess(const std::string& executablePath, LaunchedProcess* out);

// Waits for a launched process to end. Signalled once it has ended (its exit code is kept
// until CloseProcess); Failed with the last error set.
enum class ProcessWait { Ended, Timeout, Failed };
ProcessWait WaitProcess(ProcessHandle process, DWORD timeoutMs);

// Exit code of an ended process (the low 8 bits the system keeps; 128 + signal when killed);
// STILL_ACTIVE while it runs. false with the last error set for an invalid handle.
bool GetProcessExitCode(ProcessHandle process, uint32_t* exitCode);

// Ends a launched process with the given exit code (SIGKILL on POSIX, whose status then tells
// the signal); kCurrentProcess ends the calling process. Returns false with the last error set
// on failure (ERROR_ACCESS_DENIED when the process has ended already).
bool TerminateProcess(ProcessHandle process, uint32_t exitCode);

// Ends the calling process at once.
[[noreturn]] void ExitProcess(uint32_t exitCode);

// Releases the handle of a launched process (reaping it when it has ended). The pseudo-handle
// is ignored.
void CloseProcess(ProcessHandle process);

// Owner of a launched process's handle; the pseudo-handle passes through it untouched.
struct ProcessHandleTraits {
  static ProcessHandle InvalidValue() { return kNoProcess; }
  static void Free(ProcessHandle process) { CloseProcess(process); }
};
using UniqueProcess = UniqueHandle<ProcessHandle, ProcessHandleTraits>;

// Raise the process's priority class and the calling thread's priority; may fail for a normal
// user, which callers ignore.
bool RaiseProcessPriority();
bool RaiseThreadPriority();

}  // namespace platform
