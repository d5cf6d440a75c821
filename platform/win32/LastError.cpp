// Win32: the thread's last error is the system's own; native errors are Win32 numbers already.
#include "platform/LastError.h"

// The two kernel32 calls, declared here because <windows.h> declares them with the names of the
// portable functions that this file defines.
namespace platform::win32::kernel32 {
extern "C" __declspec(dllimport) unsigned long __stdcall GetLastError(void);
extern "C" __declspec(dllimport) void __stdcall SetLastError(unsigned long error);
}  // namespace platform::win32::kernel32

DWORD GetLastError() { return static_cast<DWORD>(platform::win32::kernel32::GetLastError()); }

void SetLastError(DWORD error) { platform::win32::kernel32::SetLastError(error); }

namespace platform {
// The native error is the Win32 error number: it is kept as it is.
DWORD SetLastErrorFromNative(int nativeError) {
  const DWORD error = static_cast<DWORD>(nativeError);
  ::SetLastError(error);
  return error;
}
}  // namespace platform
