// Win32: the class library's per-process initialisation.
#include "platform/WinApp.h"

// Defined only by test builds that need the initialisation to fail; the real executable has no
// definition, so nothing at run time can make it fail on purpose.
extern "C" bool VorelProcessInitShouldFail() __attribute__((weak));

// A write to a gone peer fails with an error on this system by itself: there is nothing to set up.
bool AfxWinInit(void* /*instance*/, void* /*previousInstance*/, const char* /*commandLine*/,
                int /*showCommand*/) {
  return !(VorelProcessInitShouldFail && VorelProcessInitShouldFail());
}
