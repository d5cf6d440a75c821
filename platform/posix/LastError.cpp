// POSIX: the thread's last error and the one translation of errno into Win32 error numbers.
#include "platform/LastError.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/posix/PathError.h"

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;

DWORD Win32ErrorOf(int nativeError) {
  switch (nativeError) {
    case 0: return ERROR_SUCCESS;
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case ESHUTDOWN: return ERROR_BROKEN_PIPE;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOMEM:
    case ENOBUFS: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
    case E2BIG:
    case EMSGSIZE:
    case EOVERFLOW: return ERROR_INVALID_PARAMETER;
    // A pipe name nobody listens on: the client's "no such pipe".
    case ENOENT:
    case ECONNREFUSED: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ETIMEDOUT: return WAIT_TIMEOUT;
    case EBADF:
    case ESRCH:
    case ECHILD: return ERROR_INVALID_HANDLE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case EADDRINUSE: return ERROR_PIPE_BUSY;
    case EAGAIN: return ERROR_NO_DATA;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case EFAULT: return ERROR_INVALID_ADDRESS;
    default: return ERROR_GEN_FAILURE;
  }
}
}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD error) { t_lastError = error; }

namespace platform {
DWORD SetLastErrorFromNative(int nativeError) {
  const DWORD error = Win32ErrorOf(nativeError);
  t_lastError = error;
  return error;
}
}  // namespace platform

namespace platform::posix {
DWORD SetLastErrorFromPathError(int nativeError, const char* path) {
  if (nativeError == ENOENT && path) {
    // The folder is the path up to its last separator: "/" for a file at the root, the current
    // folder for a bare name, which always exists.
    const std::string text(path);
    const size_t slash = text.find_last_of('/');
    if (slash != std::string::npos) {
      const std::string folder = slash == 0 ? "/" : text.substr(0, slash);
      struct stat st {};
      if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        t_lastError = ERROR_PATH_NOT_FOUND;
        return t_lastError;
      }
    }
  }
  return SetLastErrorFromNative(nativeError);
}
}  // namespace platform::posix
