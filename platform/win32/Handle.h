// Win32 only: the owner of a kernel handle and the one wait on a handle with a time-out.
#pragma once

#include "platform/UniqueHandle.h"
#include "platform/win32/WinSdk.h"

namespace platform::win32 {

// Null is "no handle". Calls that report failure with INVALID_HANDLE_VALUE (files, pipes) go
// through FromFileHandle, so that one invalid value serves every owner.
struct KernelHandleTraits {
  static HANDLE InvalidValue() { return nullptr; }
  static void Free(HANDLE handle) { ::CloseHandle(handle); }
};
using UniqueKernelHandle = UniqueHandle<HANDLE, KernelHandleTraits>;

inline UniqueKernelHandle FromFileHandle(HANDLE handle) {
  return UniqueKernelHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// WaitForSingleObject as a WaitResult. An abandoned mutex belongs to the waiter, as on Windows.
inline WaitResult WaitOn(HANDLE handle, DWORD timeoutMs) {
  switch (::WaitForSingleObject(handle, timeoutMs)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED: return WaitResult::Signalled;
    case WAIT_TIMEOUT: return WaitResult::Timeout;
    default: return WaitResult::Failed;
  }
}

}  // namespace platform::win32
