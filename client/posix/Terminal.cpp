// POSIX implementation of client/Terminal.h: isatty, kill, and signal handlers that end children
// and remove what they and this process leave in the file system.
#include "client/Terminal.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <cstdlib>
#include <ctime>
#include <cstring>

#include "client/InterruptFiles.h"

namespace host {
namespace {

// A slot's text is written only while the slot is being filled, before it is published: a
// target's by its id, a file's by its state. The handler takes a published slot for good, so
// nothing writes its text while the handler reads it. The files' table is client/InterruptFiles.

// Placeholder ids of a target slot: being filled, and taken by the handler.
constexpr pid_t kFilling = -1;
constexpr pid_t kHandled = -2;

struct TargetSlot {
  std::atomic<pid_t> pid{0};
  char region[kMaxInterruptPath + 1] = {};  // "/NAME" for shm_unlink, or empty
};

TargetSlot g_targets[kMaxInterruptTargets];
static_assert(std::atomic<pid_t>::is_always_lock_free);
// Holds (InterruptHold) alive on any thread.
std::atomic<int> g_holds{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void UnlinkFile(const char* path) { ::unlink(path); }

void WaitOneMs() {
  const timespec millisecond{0, 1000 * 1000};
  ::nanosleep(&millisecond, nullptr);
}

// Only async-signal-safe calls: kill, waitpid, unlink, nanosleep, _exit, and shm_unlink, which is an unlink
// of the name below the shared memory folder and allocates nothing.
void OnInterrupt(int signalNumber) {
  MarkInterrupted();
  // A thread under a hold is starting a child and registering it; it holds these signals back,
  // so it is not this one, and it ends its hold without waiting for anything.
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
  RemoveInterruptFiles(UnlinkFile, WaitOneMs);
  ::_exit(128 + signalNumber);
}

// The other threads go on while the handler runs: one that reaches the normal end (a failure the
// killed service caused, say) must not exit with its own code before the handler has done its work
// and ended the process with 128 + the signal number.
void AwaitTheHandler() {
  while (Interrupted()) ::pause();
}

}  // namespace

bool IsTerminal(std::FILE* stream) { return stream && ::isatty(::fileno(stream)) == 1; }

void InstallInterruptHandler() {
  std::atexit(AwaitTheHandler);
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // One handler at a time: a second signal waits until the first has ended the process.
  for (int signalNumber : kInterruptSignals) sigaddset(&action.sa_mask, signalNumber);
  for (int signalNumber : kInterruptSignals) ::sigaction(signalNumber, &action, nullptr);
}

InterruptHold::InterruptHold() {
  sigset_t held, before;
  sigemptyset(&held);
  for (int signalNumber : kInterruptSignals) sigaddset(&held, signalNumber);
  ::pthread_sigmask(SIG_BLOCK, &held, &before);
  for (size_t i = 0; i < std::size(kInterruptSignals); ++i) {
    if (sigismember(&before, kInterruptSignals[i]) == 1) m_heldBefore |= 1u << i;
  }
  g_holds.fetch_add(1);
  // A handler that began before the hold may have ended the registered children already and would
  // miss a child started now: this thread waits for it to end the process instead.
  if (Interrupted()) {
    g_holds.fetch_sub(1);
    AwaitTheHandler();
  }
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
    if (length > 0 && length < kMaxInterruptPath) {
      target.region[0] = '/';
      std::memcpy(target.region + 1, regionName, length + 1);
    }
    pid_t filling = kFilling;
    if (target.pid.compare_exchange_strong(filling, static_cast<pid_t>(processId))) return;
    break;  // the handler took the slot while it was being filled
  }
  // The handler will not see this child: it is ended here, before the handler ends this process.
  if (Interrupted()) ::kill(static_cast<pid_t>(processId), SIGKILL);
}

void RemoveInterruptTarget(uint32_t processId) {
  for (auto& target : g_targets) {
    pid_t expected = static_cast<pid_t>(processId);
    if (target.pid.compare_exchange_strong(expected, 0)) return;
  }
}

bool KillChild(uint32_t processId) {
  return processId != 0 && ::kill(static_cast<pid_t>(processId), SIGKILL) == 0;
}

}  // namespace host
