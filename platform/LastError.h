// The thread's last error: a Win32 error number kept per thread, as GetLastError gives it.
// Portable: no operating-system header may be included here.
#pragma once

#include "platform/Status.h"

DWORD GetLastError();
void SetLastError(DWORD error);

// The last error folded into a status (HRESULT_FROM_WIN32).
inline HRESULT LastErrorStatus() { return HRESULT_FROM_WIN32(GetLastError()); }

// The status of a call that failed: the last error folded, E_FAIL when no error was recorded,
// so that a failure is never reported as success.
inline HRESULT FailureStatus() {
  const HRESULT status = LastErrorStatus();
  return status < 0 ? status : E_FAIL;
}

namespace platform {
// Translates a native error (errno on POSIX) into a Win32 error number, in one place,
// stores it as the last error and returns it.
DWORD SetLastErrorFromNative(int nativeError);
}  // namespace platform
