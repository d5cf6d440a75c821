// Win32: process identity, launch with CreateProcessA, waits, termination, priorities.
#include "platform/Process.h"

#include <cstdio>

#include "platform/win32/Handle.h"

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

// No command line, no window, the caller's environment and current directory. Inheritable
// handles are passed on: the standard handles, so that a child's output reaches the caller's;
// every handle this layer makes is not inheritable. The thread handle is closed at once: the
// caller holds the process handle alone, as on POSIX.
bool LaunchProcess(const std::string& executablePath, LaunchedProcess* out) {
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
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
