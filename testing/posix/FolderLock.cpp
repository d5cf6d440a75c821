// Test support, POSIX: the cache folder's lock with flock.
#include "testing/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace vorel::testing {

FolderLock::FolderLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  m_handle = fd;
}

FolderLock::~FolderLock() {
  if (m_handle != kNone) ::close(static_cast<int>(m_handle));
}

}  // namespace vorel::testing
