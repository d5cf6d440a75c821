// POSIX-only: the last error of a call that opened a path, for the platform's POSIX files.
#pragma once

#include "platform/Status.h"

namespace platform::posix {

// As SetLastErrorFromNative, except that ENOENT is told apart as Windows does: a missing folder
// on the way gives ERROR_PATH_NOT_FOUND, a missing last component ERROR_FILE_NOT_FOUND. errno
// alone cannot tell the two, so the caller names the path it opened. Stores and returns the error.
DWORD SetLastErrorFromPathError(int nativeError, const char* path);

}  // namespace platform::posix
