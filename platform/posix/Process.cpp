// POSIX: process identity, launch with posix_spawn, waits on a pidfd, termination, priorities.
#include "platform/Process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/LastError.h"
#include "platform/posix/PathError.h"
#include "platform/posix/Poll.h"
#include "platform/posix/UniqueFd.h"

extern char** environ;

namespace platform {
namespace {

// What a ProcessHandle of a launched process points to. The child stays unreaped until its end
// has been seen, so its pid cannot be reused while the record may still signal it; the pidfd
// makes the wait a poll with a time-out.
struct ProcessRecord {
  pid_t pid = 0;
  UniqueFd pidfd;
  bool ended = false;
  int waitStatus = 0;
};

// Debian 12's C library declares the pidfd calls without C linkage; the system calls serve.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }
int PidfdKill(int pidfd) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0u)); }

ProcessRecord* RecordOf(ProcessHandle process) {
  if (process == kNoProcess || process == kCurrentProcess) return nullptr;
  return reinterpret_cast<ProcessRecord*>(process);
}

// Reaps the child when it has ended (without blocking unless `block`); true once ended.
bool Reap(ProcessRecord* record, bool block) {
  if (record->ended) return true;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(record->pid, &status, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == record->pid) {
    record->ended = true;
    record->waitStatus = status;
  }
  return record->ended;
}

// The caller's environment with kLauncherIdVariable naming the caller; `own` holds that entry.
std::vector<char*> ChildEnvironment(std::string* own) {
  const std::string prefix = std::string(kLauncherIdVariable) + "=";
  *own = prefix + std::to_string(::getpid());
  std::vector<char*> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) environment.push_back(*entry);
  }
  environment.push_back(own->data());
  environment.push_back(nullptr);
  return environment;
}

}  // namespace

std::string ModulePath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) {
      SetLastErrorFromNative(errno);
      return std::string();
    }
    if (static_cast<size_t>(length) < path.size()) {
      path.resize(static_cast<size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

char PathSeparator() { return '/'; }

// A backslash is a character of a file name here.
bool IsPathSeparator(char c) { return c == '/'; }

const char* ExecutableSuffix() { return ""; }

uint64_t ProcessResidentBytes(uint32_t processId) {
  std::ifstream status("/proc/" + std::to_string(processId) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // given in kB
  }
  return 0;
}

// The child gets no arguments beyond its own name, the caller's environment (naming the caller as
// its launcher), default signal dispositions and an empty signal mask. Every descriptor of ours is
// close-on-exec, so the child inherits only its standard input, output and error.
bool LaunchProcess(const std::string& executablePath, LaunchedProcess* out) {
  if (!out || executablePath.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto record = std::unique_ptr<ProcessRecord>(new (std::nothrow) ProcessRecord);
  if (!record) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  posix_spawnattr_t attributes;
  if (int error = ::posix_spawnattr_init(&attributes); error != 0) {
    SetLastErrorFromNative(error);
    return false;
  }
  sigset_t defaults;
  sigset_t emptyMask;
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  ::sigemptyset(&emptyMask);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setsigmask(&attributes, &emptyMask);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  char* argv[] = {const_cast<char*>(executablePath.c_str()), nullptr};
  std::string launcherEntry;
  std::vector<char*> environment = ChildEnvironment(&launcherEntry);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, executablePath.c_str(), nullptr, &attributes, argv, environment.data());
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    posix::SetLastErrorFromPathError(error, executablePath.c_str());
    return false;
  }
  record->pid = pid;
  record->pidfd.reset(PidfdOpen(pid));
  if (!record->pidfd) {
    const int openError = errno;
    ::kill(pid, SIGKILL);
    Reap(record.get(), true);
    SetLastErrorFromNative(openError);
    return false;
  }
  out->processId = static_cast<uint32_t>(pid);
  out->threadId = static_cast<uint32_t>(pid);  // the main thread's id is the process id
  out->process = reinterpret_cast<ProcessHandle>(record.release());
  return true;
}

ProcessWait WaitProcess(ProcessHandle process, DWORD timeoutMs) {
  ProcessRecord* record = RecordOf(process);
  if (!record) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ProcessWait::Failed;
  }
  if (record->ended) return ProcessWait::Ended;
  pollfd entry{record->pidfd.get(), POLLIN, 0};
  const int ready = posix::PollFor(&entry, 1, timeoutMs);
  if (ready == 0) return ProcessWait::Timeout;
  // The pidfd is readable once the process has ended; its status is collected now.
  if (ready > 0 && Reap(record, true)) return ProcessWait::Ended;
  SetLastErrorFromNative(errno);
  return ProcessWait::Failed;
}

bool GetProcessExitCode(ProcessHandle process, uint32_t* exitCode) {
  ProcessRecord* record = RecordOf(process);
  if (!record || !exitCode) {
    SetLastError(!record ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!Reap(record, false)) {
    *exitCode = STILL_ACTIVE;
    return true;
  }
  const int status = record->waitStatus;
  *exitCode = WIFEXITED(status)     ? static_cast<uint32_t>(WEXITSTATUS(status))
              : WIFSIGNALED(status) ? 128u + static_cast<uint32_t>(WTERMSIG(status))
                                    : static_cast<uint32_t>(status);
  return true;
}

// POSIX cannot impose an exit code from outside: the process is killed with SIGKILL, which its
// exit code then reports (128 + 9).
bool TerminateProcess(ProcessHandle process, uint32_t exitCode) {
  if (process == kCurrentProcess) ExitProcess(exitCode);
  ProcessRecord* record = RecordOf(process);
  if (!record) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (Reap(record, false)) {
    SetLastError(ERROR_ACCESS_DENIED);  // the process has ended already
    return false;
  }
  if (PidfdKill(record->pidfd.get()) != 0) {
    SetLastErrorFromNative(errno);
    return false;
  }
  return true;
}

// Ends the process at once, as ExitProcess does for the executable's own code: standard streams
// are flushed, static destructors do not run.
void ExitProcess(uint32_t exitCode) {
  std::fflush(nullptr);
  ::_exit(static_cast<int>(exitCode));
}

// A process still running when its handle is released is left running; it is reaped by
// whoever inherits it once this process has ended.
void CloseProcess(ProcessHandle process) {
  ProcessRecord* record = RecordOf(process);
  if (!record) return;
  Reap(record, false);
  delete record;
}

// HIGH_PRIORITY_CLASS is a nice value of -10 for the calling thread and the threads it starts
// later; it needs the privilege to lower the nice value.
bool RaiseProcessPriority() {
  if (::setpriority(PRIO_PROCESS, 0, -10) != 0) {
    SetLastErrorFromNative(errno);
    return false;
  }
  return true;
}

// THREAD_PRIORITY_ABOVE_NORMAL: one nice step above the calling thread's current value (Linux
// keeps the nice value per thread; who 0 is the calling thread).
bool RaiseThreadPriority() {
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, 0);
  if (current == -1 && errno != 0) {
    SetLastErrorFromNative(errno);
    return false;
  }
  if (::setpriority(PRIO_PROCESS, 0, current - 1) != 0) {
    SetLastErrorFromNative(errno);
    return false;
  }
  return true;
}

}  // namespace platform
