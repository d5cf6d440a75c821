// Win32 implementation of client/InterruptTargets.h: TerminateProcess on the registered children.
#include "client/InterruptTargets.h"

#include <atomic>

#include "platform/win32/Handle.h"

namespace client {
namespace {

// The handler runs on a thread of the system's while the others go on: a child's id is published
// once, and the handler takes it for good.
std::atomic<uint32_t> g_targets[kMaxInterruptTargets];
// Raised by the handler before it takes any slot; holds (InterruptHold) alive on any thread.
std::atomic<bool> g_ending{false};
std::atomic<int> g_holds{0};

}  // namespace

// A region's name needs no removal here: a Windows name ends with its last handle, which the
// child's end closes.
void EndInterruptTargets() {
  g_ending.store(true);
  while (g_holds.load() > 0) ::Sleep(1);  // a thread under a hold is starting and registering a child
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
  if (!g_ending.load()) {
    for (auto& target : g_targets) {
      uint32_t empty = 0;
      if (target.compare_exchange_strong(empty, processId)) return;
    }
  }
  // The handler will not see this child: it is ended here, before the handler ends this process.
  if (g_ending.load()) (void)KillChild(processId);
}

// The handler runs on a thread of its own, so a hold only has to be waited for; nothing is held
// back.
InterruptHold::InterruptHold() { g_holds.fetch_add(1); }

InterruptHold::~InterruptHold() { g_holds.fetch_sub(1); }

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
