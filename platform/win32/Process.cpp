// Win32: process identity, launch with CreateProcessA, waits, termination, priorities.
#include "platform/Process.h"

#include <cstdio>

#include "platform/win32/Handle.h"

#include <psapi.h>

namespace platform {
namespace {

HANDLE HandleOf(ProcessHandle process) { return reinterpret_cast<HANDLE>(process); }

// The handle of a launched process; the pseudo-handle is none (a process that waited for itself
// would never wake), so it fails with ERROR_INVALID_HANDLE as no handle does.
bool IsLaunched(ProcessHandle process) {
  if (process == kNoProcess || process == kCurrentProcess) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

}  // namespace

std::string ModulePath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const unsigned long length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<unsigned long>(path.size()));
    if (length == 0) return std::string();
    // A path that fills the buffer may have been cut: try again with twice the room.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::GetCurrentProcessId()); }

char PathSeparator() { return '\\'; }

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

const char* ExecutableSuffix() { return ".exe"; }

// The working set is what the system counts as resident.
uint64_t ProcessResidentBytes(uint32_t processId) {
  win32::UniqueKernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, processId));
  if (!process) return 0;
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(process.get(), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize;
}

// No command line, no window, the caller's environment and current directory. Inheritable
// handles are passed on: the standard handles, so that a child's output reaches the caller's;
// every handle this layer makes is not inheritable. The thread handle is closed at once: the
// caller holds the process handle alone, as on POSIX.
bool LaunchProcess(const std::string& executablePath, LaunchedProcess* out) {
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  // Named explicitly: without them a child without a window of its own would get the standard
  // handles of a console of its own instead of the caller's files and pipes.
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE* standard[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
  const unsigned long which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    *standard[i] = ::GetStdHandle(which[i]);
    if (*standard[i] != nullptr && *standard[i] != INVALID_HANDLE_VALUE)
      ::SetHandleInformation(*standard[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION information{};
  if (!::CreateProcessA(executablePath.c_str(), nullptr, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &information))
    return false;
  ::CloseHandle(information.hThread);
  out->process = reinterpret_cast<ProcessHandle>(information.hProcess);
  out->processId = static_cast<uint32_t>(information.dwProcessId);
  out->threadId = static_cast<uint32_t>(information.dwThreadId);
  return true;
}

ProcessWait WaitProcess(ProcessHandle process, DWORD timeoutMs) {
  if (!IsLaunched(process)) return ProcessWait::Failed;
  switch (win32::WaitOn(HandleOf(process), timeoutMs)) {
    case WaitResult::Signalled: return ProcessWait::Ended;
    case WaitResult::Timeout: return ProcessWait::Timeout;
    default: return ProcessWait::Failed;
  }
}

// The system keeps the whole 32-bit exit code.
bool GetProcessExitCode(ProcessHandle process, uint32_t* exitCode) {
  if (!IsLaunched(process)) return false;
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  unsigned long code = 0;
  if (!::GetExitCodeProcess(HandleOf(process), &code)) return false;
  *exitCode = static_cast<uint32_t>(code);
  return true;
}

// A process that has ended already is refused with ERROR_ACCESS_DENIED, as Windows does; the
// check is made here because not every implementation of the system call refuses it.
bool TerminateProcess(ProcessHandle process, uint32_t exitCode) {
  if (process == kCurrentProcess) ExitProcess(exitCode);
  if (!IsLaunched(process)) return false;
  if (win32::WaitOn(HandleOf(process), 0) == WaitResult::Signalled) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return ::TerminateProcess(HandleOf(process), exitCode) != FALSE;
}

// Standard streams are flushed; the system's ExitProcess ends the process.
void ExitProcess(uint32_t exitCode) {
  std::fflush(nullptr);
  ::ExitProcess(exitCode);
}

void CloseProcess(ProcessHandle process) {
  if (process == kNoProcess || process == kCurrentProcess) return;
  ::CloseHandle(HandleOf(process));
}

// HIGH_PRIORITY_CLASS for the process; THREAD_PRIORITY_ABOVE_NORMAL for the calling thread.
bool RaiseProcessPriority() { return ::SetPriorityClass(::GetCurrentProcess(), HIGH_PRIORITY_CLASS) != FALSE; }

bool RaiseThreadPriority() {
  return ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL) != FALSE;
}

}  // namespace platform
