#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

TEST(LastError, TranslatesNativeErrors) {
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

TEST(LastError, IsKeptPerThread) {
  SetLastError(ERROR_MORE_DATA);
  DWORD seenByOther = 1;
  std::thread other([&] {
    seenByOther = GetLastError();
    SetLastError(ERROR_BROKEN_PIPE);
  });
  other.join();
  EXPECT_EQ(seenByOther, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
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
