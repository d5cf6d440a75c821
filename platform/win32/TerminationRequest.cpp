// Win32: termination requests from the console's control events and from the end of the parent
// process, signalled on one manual-reset event.
#include "platform/TerminationRequest.h"

#include <atomic>
#include <thread>

#include "platform/win32/Handle.h"
#include "platform/win32/TerminationRequestEvent.h"


namespace platform {
namespace {

// Made once and never closed: the pipe of any thread may wait on it until the process ends.
std::atomic<HANDLE> g_event{nullptr};
std::atomic<bool> g_requested{false};

void Request() {
  g_requested.store(true);
  ::SetEvent(g_event.load());
}

// Ctrl+C, Ctrl+Break, closing the console, logging off and shutting down. The handler runs on a
// thread of its own; the process goes on and ends in its own order.
BOOL __stdcall OnControl(unsigned long /*event*/) {
  Request();
  return TRUE;
}

// The process that started this one, opened for waiting; null when it cannot be told, with
// `*gone` set when it has ended already: no process has its id any more, or the one that has it
// started after this process (the id was reused), so it is not the one that started this one. A
// parent that has ended but is still held open by somebody opens, and its wait ends at once.
HANDLE OpenParent(bool* gone) {
  *gone = false;
  const unsigned long self = ::GetCurrentProcessId();
  win32::UniqueKernelHandle snapshot = win32::FromFileHandle(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return nullptr;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  unsigned long parentId = 0;
  for (BOOL more = ::Process32First(snapshot.get(), &entry); more; more = ::Process32Next(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self) {
      parentId = entry.th32ParentProcessID;
      break;
    }
  }
  if (parentId == 0) return nullptr;
  win32::UniqueKernelHandle parent(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parentId));
  if (!parent) {
    *gone = GetLastError() == ERROR_INVALID_PARAMETER;  // no process has the id
    return nullptr;
  }
  FILETIME parentStart{}, selfStart{}, unused1{}, unused2{}, unused3{};
  if (!::GetProcessTimes(parent.get(), &parentStart, &unused1, &unused2, &unused3) ||
      !::GetProcessTimes(::GetCurrentProcess(), &selfStart, &unused1, &unused2, &unused3))
    return nullptr;
  if (::CompareFileTime(&parentStart, &selfStart) > 0) {
    *gone = true;
    return nullptr;
  }
  return parent.release();
}

}  // namespace

bool SetUpTerminationWatch() {
  win32::UniqueKernelHandle event(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!event) return false;
  g_event.store(event.release());
  if (!::SetConsoleCtrlHandler(&OnControl, TRUE)) return false;
  bool parentGone = false;
  if (HANDLE parent = OpenParent(&parentGone)) {
    std::thread([parent] {
      win32::UniqueKernelHandle owner(parent);
      if (win32::WaitOn(parent, INFINITE) == WaitResult::Signalled) Request();
    }).detach();
  } else if (parentGone) {
    Request();  // it ended before this call
  }
  return true;
}

bool TerminationRequested() { return g_requested.load(); }

namespace win32 {

HANDLE TerminationRequestEvent() { return g_event.load(); }

}  // namespace win32
}  // namespace platform
