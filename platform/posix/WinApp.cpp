// POSIX: the system's half of the class library's per-process initialisation.
#include <signal.h>

#include "platform/WinApp.h"

namespace platform {

// A write to a peer that has gone must fail with an error, never end the process.
bool SetUpProcess() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

}  // namespace platform
