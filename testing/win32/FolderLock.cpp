// Test support, Windows: the cache folder's lock with LockFileEx.
#include "testing/FolderLock.h"

#include "platform/win32/WinSdk.h"

namespace vorel::testing {

FolderLock::FolderLock(const std::string& path) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  OVERLAPPED whole{};
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) {
    ::CloseHandle(file);
    return;
  }
  m_handle = reinterpret_cast<intptr_t>(file);
}

FolderLock::~FolderLock() {
  if (m_handle != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));  // closing releases the lock
}

}  // namespace vorel::testing
