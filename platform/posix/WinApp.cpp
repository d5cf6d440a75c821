// POSIX: the class library's per-process initialisation.
#include <signal.h>

#include "platform/WinApp.h"

// Defined only by test builds that need the initialisation to fail; the real executable has no
// definition, so nothing at run time can make it fail on purpose.
extern "C" bool VorelProcessInitShouldFail() __attribute__((weak));

bool AfxWinInit(void* /*instance*/, void* /*previousInstance*/, const char* /*commandLine*/,
                int /*showCommand*/) {
  if (VorelProcessInitShouldFail && VorelProcessInitShouldFail()) return false;
  // A write to a peer that has gone must fail with an error, never end the process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return sigaction(SIGPIPE, &ignore, nullptr) == 0;
}
