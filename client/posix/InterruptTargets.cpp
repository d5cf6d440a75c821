// POSIX implementation of client/InterruptTargets.h: kill, waitpid and shm_unlink on the
// registered children.
#include "client/InterruptTargets.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>

#include <atomic>
#include <cstring>
#include <iterator>

namespace client {
namespace {

// A slot's name is written only while the slot is being filled, before its id is published. The
// handler takes a published slot for good, so nothing writes its name while the handler reads it.

// Placeholder ids of a target slot: being filled, and taken by the handler.
constexpr pid_t kFilling = -1;
constexpr pid_t kHandled = -2;

struct TargetSlot {
  std::atomic<pid_t> pid{0};
  char region[kMaxTargetRegionName + 1] = {};  // "/NAME" for shm_unlink, or empty
};

TargetSlot g_targets[kMaxInterruptTargets];
// Raised by the handler before it takes any slot: a child registered from then on is not seen
// by the handler.
std::atomic<bool> g_ending{false};
// Holds (InterruptHold) alive on any thread.
std::atomic<int> g_holds{0};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free);

// The signals a tool's interruption handler takes, held back under a hold.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void WaitOneMs() {
  const timespec pause = {0, 1000000};
  ::nanosleep(&pause, nullptr);
}

}  // namespace

// Only async-signal-safe calls: kill, waitpid, and shm_unlink, which is an unlink of the name
// below the shared memory folder and allocates nothing.
void EndInterruptTargets() {
  g_ending.store(true);
  // A thread under a hold is starting a child and registering it; it holds the signals back, so
  // it is not this one, and it ends its hold without waiting for anything.
  while (g_holds.load() > 0) WaitOneMs();
  for (auto& target : g_targets) {
    // The slot stays claimed, so that nobody refills its name while it is used here.
    const pid_t pid = target.pid.exchange(kHandled);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      // The killed service could not remove its region's name; it carries the service's own id.
      if (target.region[0] != '\0') ::shm_unlink(target.region);
    }
  }
}

// The region's name is written before the id is published, so the handler never sees an id
// without its name. A slot is only reused once its id has been taken back.
void AddInterruptTarget(uint32_t processId, const char* regionName) {
  const size_t length = regionName ? std::strlen(regionName) : 0;
  for (auto& target : g_targets) {
    if (target.pid.load() != 0) continue;
    // Claim the slot with a placeholder id that no process has, then fill in the name.
    pid_t empty = 0;
    if (!target.pid.compare_exchange_strong(empty, kFilling)) continue;
    target.region[0] = '\0';
    if (length > 0 && length < kMaxTargetRegionName) {
      target.region[0] = '/';
      std::memcpy(target.region + 1, regionName, length + 1);
    }
    pid_t filling = kFilling;
    if (target.pid.compare_exchange_strong(filling, static_cast<pid_t>(processId))) return;
    break;  // the handler took the slot while it was being filled
  }
  // The handler will not see this child: it is ended here, before the handler ends this process.
  if (g_ending.load()) ::kill(static_cast<pid_t>(processId), SIGKILL);
}

void RemoveInterruptTarget(uint32_t processId) {
  for (auto& target : g_targets) {
    pid_t expected = static_cast<pid_t>(processId);
    if (target.pid.compare_exchange_strong(expected, 0)) return;
  }
}

InterruptHold::InterruptHold() {
  sigset_t held, before;
  sigemptyset(&held);
  for (int signalNumber : kInterruptSignals) sigaddset(&held, signalNumber);
  ::pthread_sigmask(SIG_BLOCK, &held, &before);
  for (size_t i = 0; i < std::size(kInterruptSignals); ++i) {
    if (sigismember(&before, kInterruptSignals[i]) == 1) m_heldBefore |= 1u << i;
  }
  // A handler that began before the hold has taken the slots or waits for this hold: a child
  // registered under it is then ended at its registration (AddInterruptTarget).
  g_holds.fetch_add(1);
}

InterruptHold::~InterruptHold() {
  g_holds.fetch_sub(1);
  sigset_t released;
  sigemptyset(&released);
  for (size_t i = 0; i < std::size(kInterruptSignals); ++i) {
    if ((m_heldBefore & (1u << i)) == 0) sigaddset(&released, kInterruptSignals[i]);
  }
  ::pthread_sigmask(SIG_UNBLOCK, &released, nullptr);
}

bool KillChild(uint32_t processId) {
  return processId != 0 && ::kill(static_cast<pid_t>(processId), SIGKILL) == 0;
}

}  // namespace client
