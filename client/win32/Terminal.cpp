// Win32 implementation of client/Terminal.h: the console, a console control handler that ends
// the registered children and removes the registered files, TerminateProcess.
#include "client/Terminal.h"

#include <io.h>

#include <atomic>
#include <cstdlib>

#include "client/InterruptFiles.h"
#include "platform/win32/Handle.h"

namespace host {
namespace {

// The handler runs on a thread of the system's while the others go on: a child's id is published
// once, and the handler takes it for good. The files' table is client/InterruptFiles.
std::atomic<uint32_t> g_targets[kMaxInterruptTargets];
// Holds (InterruptHold) alive on any thread.
std::atomic<int> g_holds{0};

// The exit codes follow the POSIX build's 128 + signal number: Ctrl-C and Ctrl-Break are an
// interrupt (130), closing the console, logging off and shutting down a termination (143).
int ExitCodeOf(unsigned long event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 128 + 2 : 128 + 15;
}

void DeleteOneFile(const char* path) { ::DeleteFileA(path); }

void WaitOneMs() { ::Sleep(1); }

// Ends and waits for every registered child, removes the registered files, then ends the
// process without running the destructors of the threads still running. A region's name needs
// no removal here: a Windows name ends with its last handle, which the child's end closes.
BOOL WINAPI OnConsoleControl(unsigned long event) {
  MarkInterrupted();
  // A thread under a hold is starting a child and registering it.
  while (g_holds.load() > 0) WaitOneMs();
  for (auto& target : g_targets) {
    const uint32_t processId = target.exchange(0);
    if (processId == 0) continue;
    platform::win32::UniqueKernelHandle child(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId));
    if (!child) continue;
    ::TerminateProcess(child.get(), 1);
    ::WaitForSingleObject(child.get(), 5000);
  }
  RemoveInterruptFiles(DeleteOneFile, WaitOneMs);
  std::_Exit(ExitCodeOf(event));
}

// The other threads go on while the handler runs: one that reaches the normal end (a failure the
// killed service caused, say) must not exit with its own code before the handler has done its work
// and ended the process.
void AwaitTheHandler() {
  while (Interrupted()) ::Sleep(INFINITE);
}

}  // namespace

// A console handle answers GetConsoleMode; the null device and files, which are character
// devices or disk files to _isatty alike, do not.
bool IsTerminal(std::FILE* stream) {
  if (stream == nullptr) return false;
  const intptr_t os = ::_get_osfhandle(::_fileno(stream));
  if (os == -1) return false;
  unsigned long mode = 0;
  return ::GetConsoleMode(reinterpret_cast<HANDLE>(os), &mode) != FALSE;
}

// Windows raises nothing for a closed output: a write to it fails, which the writer reports.
void InstallInterruptHandler() {
  std::atexit(AwaitTheHandler);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

// The handler runs on a thread of its own, so a hold only has to be waited for; nothing is held back.
InterruptHold::InterruptHold() {
  g_holds.fetch_add(1);
  if (!Interrupted()) return;
  // Too late: the handler may be past its wait and would not see a child started from here on.
  g_holds.fetch_sub(1);
  AwaitTheHandler();
}

InterruptHold::~InterruptHold() { g_holds.fetch_sub(1); }

void AddInterruptTarget(uint32_t processId, const char*) {
  for (auto& target : g_targets) {
    uint32_t empty = 0;
    if (target.compare_exchange_strong(empty, processId)) return;
  }
}

void RemoveInterruptTarget(uint32_t processId) {
  for (auto& target : g_targets) {
    uint32_t expected = processId;
    if (target.compare_exchange_strong(expected, 0)) return;
  }
}

bool KillChild(uint32_t processId) {
  if (processId == 0) return false;
  platform::win32::UniqueKernelHandle child(::OpenProcess(PROCESS_TERMINATE, FALSE, processId));
  return child && ::TerminateProcess(child.get(), 1) != FALSE;
}

}  // namespace host
