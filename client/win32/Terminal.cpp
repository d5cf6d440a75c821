// Win32 implementation of client/Terminal.h: the console, a console control handler that ends
// the registered children and removes the registered files, TerminateProcess.
#include "client/Terminal.h"

#include <io.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/win32/Handle.h"

namespace host {
namespace {

// The handler runs on a thread of the system's while the others go on: a slot is filled before
// it is published (an id, a file's state), and the handler takes a published slot for good. A
// file slot goes Free -> Filling -> Armed, Armed -> Creating -> Armed while the file is being
// made, and back to Free once it has been renamed or removed; the handler waits for a creation in
// progress, so that a file is either removed by it or never made.
enum FileState : int { kFileFree = 0, kFileFilling = 1, kFileArmed = 2, kFileCreating = 3, kFileHandled = 4 };
// How long the handler waits for a file being made (a hung file system must not hold it).
constexpr int kCreationWaitMs = 200;

struct FileSlot {
  std::atomic<int> state{kFileFree};
  char path[kMaxInterruptPath] = {};
};

std::atomic<uint32_t> g_targets[kMaxInterruptTargets];
FileSlot g_files[kMaxInterruptFiles];

// The exit codes follow the POSIX build's 128 + signal number: Ctrl-C and Ctrl-Break are an
// interrupt (130), closing the console, logging off and shutting down a termination (143).
int ExitCodeOf(unsigned long event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 128 + 2 : 128 + 15;
}

// Ends and waits for every registered child, removes the registered files, then ends the
// process without running the destructors of the threads still running. A region's name needs
// no removal here: a Windows name ends with its last handle, which the child's end closes.
BOOL WINAPI OnConsoleControl(unsigned long event) {
  for (auto& target : g_targets) {
    const uint32_t processId = target.exchange(0);
    if (processId == 0) continue;
    platform::win32::UniqueKernelHandle child(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId));
    if (!child) continue;
    ::TerminateProcess(child.get(), 1);
    ::WaitForSingleObject(child.get(), 5000);
  }
  for (auto& file : g_files) {
    int state = file.state.load();
    for (int waited = 0; state == kFileCreating && waited < kCreationWaitMs; ++waited) {
      ::Sleep(1);
      state = file.state.load();
    }
    while (!file.state.compare_exchange_weak(state, kFileHandled)) {
    }
    if (state == kFileArmed || state == kFileCreating) ::DeleteFileA(file.path);
  }
  std::_Exit(ExitCodeOf(event));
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
void InstallInterruptHandler() { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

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

int AddInterruptFile(const char* path) {
  const size_t length = path ? std::strlen(path) : 0;
  if (length == 0 || length >= kMaxInterruptPath) return -1;
  for (int slot = 0; slot < kMaxInterruptFiles; ++slot) {
    FileSlot& file = g_files[slot];
    int free = kFileFree;
    if (!file.state.compare_exchange_strong(free, kFileFilling)) continue;
    std::memcpy(file.path, path, length + 1);
    file.state.store(kFileArmed);
    return slot;
  }
  return -1;
}

bool CreateInterruptFile(int slot, const std::function<bool()>& create) {
  if (slot < 0 || slot >= kMaxInterruptFiles) return create();
  std::atomic<int>& state = g_files[slot].state;
  int armed = kFileArmed;
  if (!state.compare_exchange_strong(armed, kFileCreating)) return false;  // interrupted
  const bool made = create();
  state.store(kFileArmed);  // the handler never takes a slot that is being created
  return made;
}

void RemoveInterruptFile(int slot) {
  if (slot < 0 || slot >= kMaxInterruptFiles) return;
  int armed = kFileArmed;
  g_files[slot].state.compare_exchange_strong(armed, kFileFree);
}

bool KillChild(uint32_t processId) {
  if (processId == 0) return false;
  platform::win32::UniqueKernelHandle child(::OpenProcess(PROCESS_TERMINATE, FALSE, processId));
  return child && ::TerminateProcess(child.get(), 1) != FALSE;
}

}  // namespace host
