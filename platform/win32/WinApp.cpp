// Win32: the system's half of the class library's per-process initialisation.
#include "platform/WinApp.h"

namespace platform {

// A write to a gone peer fails with an error on this system by itself: there is nothing to set up.
bool SetUpProcess() { return true; }

}  // namespace platform
