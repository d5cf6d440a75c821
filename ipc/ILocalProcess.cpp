// ILocalProcess: identity, instance name, launching, waiting and terminating.
#include "ipc/ILocalProcess.h"

#include <string>

#include "platform/LastError.h"
#include "platform/Thread.h"

HRESULT ILocalProcess::Start() {
  if (HasProcess()) return S_FALSE;
  CString application;
  application.Format("%s%c%s", GetDirectory(), platform::PathSeparator(), GetFileName());
  platform::LaunchedProcess launched;
  if (!platform::LaunchProcess(application.str(), &launched)) return FailureStatus();
  m_process.reset(launched.process);
  m_processId = launched.processId;
  m_threadId = launched.threadId;
  return S_OK;
}

namespace {
constexpr DWORD kReapAfterKillMs = 5000;
}  // namespace

HRESULT ILocalProcess::Terminate() {
  if (!IsRunning()) return S_FALSE;
  if (IsCurrentProcess()) platform::ExitProcess(1);
  const HRESULT status = platform::TerminateProcess(m_process.get(), 1) ? S_OK : FailureStatus();
  // A killed process ends at once; waiting for it lets Reset reap it instead of leaving a zombie.
  if (status == S_OK) (void)platform::WaitProcess(m_process.get(), kReapAfterKillMs);
  Reset();
  return status;
}

HRESULT ILocalProcess::Wait(DWORD milliseconds) { return WaitForExit(milliseconds); }

HRESULT ILocalProcess::WaitForExit(DWORD milliseconds) {
  if (!HasProcess()) return S_FALSE;
  if (IsCurrentProcess()) return E_ABORT;  // a process never waits for itself
  switch (platform::WaitProcess(m_process.get(), milliseconds)) {
    case platform::ProcessWait::Ended: return S_OK;
    case platform::ProcessWait::Failed: return FailureStatus();
    case platform::ProcessWait::Timeout: break;
  }
  return E_ABORT;
}

const char* ILocalProcess::GetFileName() { return m_fileName.GetString(); }

void ILocalProcess::SetPath(char* path) {
  if (HasProcess() || !path) return;
  // The last separator of either kind ends the folder: on Windows a path written with '/' (as a
  // host's settings or scripts often have it) names the same file as one written with '\\'.
  char* separator = nullptr;
  for (char* c = path; *c != '\0'; ++c) {
    if (platform::IsPathSeparator(*c)) separator = c;
  }
  if (!separator) {
    m_fileName = path;
    return;
  }
  *separator = '\0';
  SetDirectory(path);
  m_fileName = separator + 1;
}

CString ILocalProcess::GetInstanceName() {
  CString name;
  name.Format("%s.%d", GetFileName(), static_cast<int>(GetProcessId()));
  return name;
}

const char* ILocalProcess::GetDirectory() { return m_directory.GetString(); }

void ILocalProcess::SetDirectory(const char* directory) { m_directory = directory; }

uint32_t ILocalProcess::GetProcessId() { return m_processId; }

uint32_t ILocalProcess::GetThreadId() { return m_threadId; }

bool ILocalProcess::HasProcess() { return m_process.get() != platform::kNoProcess; }

bool ILocalProcess::IsRunning() { return HasProcess() && WaitForExit(0) == E_ABORT; }

bool ILocalProcess::IsCurrentProcess() { return m_process.get() == platform::kCurrentProcess; }

HRESULT ILocalProcess::Reset() {
  m_directory.Empty();
  m_fileName.Empty();
  m_process.reset();
  m_processId = 0;
  m_threadId = 0;
  return S_OK;
}

void ILocalProcess::AttachToSelf() {
  std::string path = platform::ModulePath();
  SetPath(path.data());
  m_process.reset(platform::kCurrentProcess);
  m_processId = platform::CurrentProcessId();
  m_threadId = platform::CurrentThreadId();
}

HRESULT ILocalProcess::GetExitCode(uint32_t* exitCode) {
  if (!exitCode) return E_POINTER;
  if (!HasProcess() || IsCurrentProcess()) return E_HANDLE;
  if (!platform::GetProcessExitCode(m_process.get(), exitCode)) return FailureStatus();
  return S_OK;
}
