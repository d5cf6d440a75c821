// POSIX: termination requests through a self-pipe, written by the handlers of the termination
// signals and of the parent-death signal.
#include "platform/TerminationRequest.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/LastError.h"
#include "platform/Process.h"
#include "platform/posix/TerminationRequestFd.h"

namespace platform {
namespace {

// Both ends stay open for the life of the process; the read end is never drained, so it stays
// readable once written.
std::atomic<int> g_readEnd{-1};
int g_writeEnd = -1;
std::atomic<bool> g_requested{false};  // lock-free, so the signal handler may set it
static_assert(std::atomic<bool>::is_always_lock_free);
// The parent when the watch was set up: once another process is the parent, it has ended.
std::atomic<pid_t> g_parent{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// What the system sends when the parent ends (PR_SET_PDEATHSIG). A signal of its own, not SIGTERM:
// it also comes when only the thread that started this process ends, which is no request to end.
constexpr int kParentEndSignal = SIGUSR1;

// Async-signal-safe: one write to a non-blocking pipe.
void Request() {
  g_requested.store(true);
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &byte, 1);
  errno = saved;
}

void OnSignal(int) { Request(); }

// When a thread of the parent ends that started this process, another of its threads becomes the
// parent: the same process. Only a new parent process (a subreaper, or init) means its end.
void OnParentEnd(int) {
  if (::getppid() != g_parent.load()) Request();
}

// True when the process that LaunchProcess named as the launcher (kLauncherIdVariable) is not the
// parent and has ended: it ended before this process could watch it, and this one was handed on.
// A launcher that started this process through another one (a shell) and lives on is no end.
bool LauncherEnded(pid_t parent) {
  const char* text = std::getenv(kLauncherIdVariable);
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const long launcher = std::strtol(text, &end, 10);
  if (*end != '\0' || launcher <= 0 || launcher == parent) return false;
  const int launcherFd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(launcher), 0));
  if (launcherFd < 0) return errno == ESRCH || (::kill(static_cast<pid_t>(launcher), 0) != 0 && errno == ESRCH);
  // Readable once the process has ended, before its parent has reaped it too.
  pollfd entry{launcherFd, POLLIN, 0};
  const bool ended = ::poll(&entry, 1, 0) > 0;
  ::close(launcherFd);
  return ended;
}

}  // namespace

bool SetUpTerminationWatch() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    SetLastErrorFromNative(errno);
    return false;
  }
  g_writeEnd = ends[1];
  const pid_t parent = ::getppid();
  g_parent.store(parent);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  struct sigaction parentEnd = action;
  parentEnd.sa_handler = OnParentEnd;
  if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0 ||
      ::sigaction(kParentEndSignal, &parentEnd, nullptr) != 0 || ::prctl(PR_SET_PDEATHSIG, kParentEndSignal) != 0) {
    SetLastErrorFromNative(errno);
    return false;
  }
  // The parent may have ended before the system was asked to tell: checked once, now that it will.
  if (::getppid() != parent || LauncherEnded(parent)) Request();
  g_readEnd.store(ends[0]);
  return true;
}

bool TerminationRequested() { return g_requested.load(); }

namespace posix {

int TerminationRequestFd() { return g_readEnd.load(); }

}  // namespace posix
}  // namespace platform
