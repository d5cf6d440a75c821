// POSIX implementation of host/Terminal.h: isatty, and signal handlers that end the children
// and remove what they and this process leave in the file system.
#include "host/Terminal.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "client/InterruptTargets.h"
#include "host/InterruptFiles.h"

namespace host {
namespace {

void UnlinkFile(const char* path) { ::unlink(path); }

void WaitOneMs() {
  const timespec millisecond{0, 1000 * 1000};
  ::nanosleep(&millisecond, nullptr);
}

// Only async-signal-safe calls: those of client::EndInterruptTargets (kill, waitpid,
// shm_unlink), unlink, nanosleep and _exit.
void OnInterrupt(int signalNumber) {
  MarkInterrupted();
  client::EndInterruptTargets();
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

// "x": created here, never an existing file of that name. An open file can be unlinked.
std::FILE* CreateRemovableFile(const char* path, int* nativeError) {
  std::FILE* file = std::fopen(path, "wbx");
  *nativeError = file ? 0 : errno;
  return file;
}

void InstallInterruptHandler() {
  std::atexit(AwaitTheHandler);
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // One handler at a time: a second signal waits until the first has ended the process.
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&action.sa_mask, signalNumber);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signalNumber, &action, nullptr);
}

}  // namespace host
