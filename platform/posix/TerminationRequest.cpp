// POSIX: termination requests through a self-pipe, written by the signal handler and by a thread
// that watches the parent process.
#include "platform/TerminationRequest.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/LastError.h"
#include "platform/posix/Poll.h"
#include "platform/posix/TerminationRequestFd.h"

namespace platform {
namespace {

// Both ends stay open for the life of the process; the read end is never drained, so it stays
// readable once written.
std::atomic<int> g_readEnd{-1};
int g_writeEnd = -1;
std::atomic<bool> g_requested{false};  // lock-free, so the signal handler may set it
static_assert(std::atomic<bool>::is_always_lock_free);

// Async-signal-safe: one write to a non-blocking pipe.
void Request() {
  g_requested.store(true);
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &byte, 1);
  errno = saved;
}

void OnSignal(int) { Request(); }

// The process that started this one has ended when this one is handed to another parent. A
// process descriptor of the parent tells at once; where there is none the parent is polled.
void WatchParent(pid_t parent) {
  const int parentFd = static_cast<int>(::syscall(SYS_pidfd_open, parent, 0));
  if (parentFd >= 0 && ::getppid() == parent) {
    pollfd entry{parentFd, POLLIN, 0};
    (void)posix::PollFor(&entry, 1, INFINITE);
  } else {
    while (::getppid() == parent) ::usleep(100 * 1000);
  }
  Request();
}

}  // namespace

bool SetUpTerminationWatch() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    SetLastErrorFromNative(errno);
    return false;
  }
  g_writeEnd = ends[1];
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0) {
    SetLastErrorFromNative(errno);
    return false;
  }
  // A process started by init (or that has lost its parent already) has no parent to watch.
  const pid_t parent = ::getppid();
  if (parent > 1) std::thread(WatchParent, parent).detach();
  g_readEnd.store(ends[0]);
  return true;
}

bool TerminationRequested() { return g_requested.load(); }

namespace posix {

int TerminationRequestFd() { return g_readEnd.load(); }

}  // namespace posix
}  // namespace platform
