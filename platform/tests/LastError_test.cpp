#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "testing/TestSystem.h"

namespace {

TEST(LastError, TranslatesNativeErrors) {
  if (vorel::testing::kWindows) {
    // The native errors are Win32 errors already: kept as they are.
    for (DWORD native : {ERROR_SUCCESS, ERROR_PIPE_BUSY, ERROR_MORE_DATA}) {
      SetLastError(12345);
      EXPECT_EQ(platform::SetLastErrorFromNative(static_cast<int>(native)), native);
      EXPECT_EQ(GetLastError(), native);
    }
    return;
  }
  struct Case {
    int native;
    DWORD win32;
  };
  const Case cases[] = {
      {0, ERROR_SUCCESS},
      {EPIPE, ERROR_BROKEN_PIPE},
      {ECONNRESET, ERROR_BROKEN_PIPE},
      {EEXIST, ERROR_ALREADY_EXISTS},
      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
      {EINVAL, ERROR_INVALID_PARAMETER},
      {ENOENT, ERROR_FILE_NOT_FOUND},
      {ECONNREFUSED, ERROR_FILE_NOT_FOUND},
      {EACCES, ERROR_ACCESS_DENIED},
      {EPERM, ERROR_ACCESS_DENIED},
      {EROFS, ERROR_WRITE_PROTECT},
      {ETIMEDOUT, WAIT_TIMEOUT},
      {EBADF, ERROR_INVALID_HANDLE},
      {EADDRINUSE, ERROR_PIPE_BUSY},
      {EDOM, ERROR_GEN_FAILURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.native);
    SetLastError(12345);
    EXPECT_EQ(platform::SetLastErrorFromNative(c.native), c.win32);
    EXPECT_EQ(GetLastError(), c.win32);
  }
}

// The main thread sets its error, the other thread then sets its own, and the main thread reads
// its error back with nothing but atomic flags in between: library calls such as creating or
// joining a thread may change the last error of the thread that makes them (they do on Windows).
TEST(LastError, IsKeptPerThread) {
  std::atomic<bool> mainHasSet{false};
  std::atomic<bool> otherHasSet{false};
  DWORD seenByOther = 1;
  std::thread other([&] {
    seenByOther = GetLastError();
    while (!mainHasSet.load()) std::this_thread::yield();
    SetLastError(ERROR_BROKEN_PIPE);
    otherHasSet.store(true);
  });
  SetLastError(ERROR_MORE_DATA);
  mainHasSet.store(true);
  while (!otherHasSet.load()) {
  }
  const DWORD seenByMain = GetLastError();
  other.join();
  EXPECT_EQ(seenByOther, ERROR_SUCCESS);
  EXPECT_EQ(seenByMain, ERROR_MORE_DATA);
}

TEST(LastError, FoldsIntoStatus) {
  struct Case {
    DWORD error;
    HRESULT status;
  };
  const Case cases[] = {
      {0, S_OK},
      {ERROR_BROKEN_PIPE, static_cast<HRESULT>(0x8007006Du)},
      {ERROR_MORE_DATA, static_cast<HRESULT>(0x800700EAu)},
      {0x12345678u, static_cast<HRESULT>(0x80075678u)},
      {0x80004005u, static_cast<HRESULT>(0x80004005u)},  // not positive: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    SetLastError(c.error);
    EXPECT_EQ(LastErrorStatus(), c.status);
  }
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(FailureStatus(), E_FAIL);  // a failure without an error is still a failure
}

}  // namespace
