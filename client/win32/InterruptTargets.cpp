// Win32 implementation of client/InterruptTargets.h: TerminateProcess on the registered children.
#include "client/InterruptTargets.h"

#include <atomic>

#include "platform/win32/Handle.h"

namespace client {
namespace {

// The handler runs on a thread of the system's while the others go on: a child's id is published
// once, and the handler takes it for good.
std::atomic<uint32_t> g_targets[kMaxInterruptTargets];

}  // namespace

// A region's name needs no removal here: a Windows name ends with its last handle, which the
// child's end closes.
void EndInterruptTargets() {
  for (auto& target : g_targets) {
    const uint32_t processId = target.exchange(0);
    if (processId == 0) continue;
    platform::win32::UniqueKernelHandle child(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId));
    if (!child) continue;
    ::TerminateProcess(child.get(), 1);
    ::WaitForSingleObject(child.get(), 5000);
  }
}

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

}  // namespace client
