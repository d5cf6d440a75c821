// Win32 only: the event the pipe waits on beside its own I/O for a termination request.
#pragma once

#include "platform/win32/WinSdk.h"

namespace platform::win32 {

// Manual-reset, signalled for good once a termination request has come; null while nothing is
// watched.
HANDLE TerminationRequestEvent();

}  // namespace platform::win32
