// POSIX implementation of client/Terminal.h: isatty, kill, and signal handlers that end children.
#include "client/Terminal.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace host {
namespace {

std::atomic<pid_t> g_targets[kMaxInterruptTargets];

// Only async-signal-safe calls: kill, waitpid, _exit.
void OnInterrupt(int signalNumber) {
  for (auto& target : g_targets) {
    const pid_t pid = target.exchange(0);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  ::_exit(128 + signalNumber);
}

}  // namespace

bool IsTerminal(std::FILE* stream) { return stream && ::isatty(::fileno(stream)) == 1; }

void InstallInterruptHandler() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signalNumber, &action, nullptr);
}

void AddInterruptTarget(uint32_t processId) {
  for (auto& target : g_targets) {
    pid_t empty = 0;
    if (target.compare_exchange_strong(empty, static_cast<pid_t>(processId))) return;
  }
}

void RemoveInterruptTarget(uint32_t processId) {
  for (auto& target : g_targets) {
    pid_t expected = static_cast<pid_t>(processId);
    if (target.compare_exchange_strong(expected, 0)) return;
  }
}

bool KillChild(uint32_t processId) {
  return processId != 0 && ::kill(static_cast<pid_t>(processId), SIGKILL) == 0;
}

}  // namespace host
