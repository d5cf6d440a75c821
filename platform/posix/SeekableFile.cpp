// POSIX: a file checked with stat before it is opened, opened without blocking, checked again on
// the descriptor (with the file system it lives on), and named for a second open by its
// /proc/self/fd entry.
#include "platform/SeekableFile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/LastError.h"
#include "platform/posix/PathError.h"

namespace platform {
namespace {

bool IsSeekable(mode_t mode) { return S_ISREG(mode) || S_ISBLK(mode); }

// The kernel's pseudo file systems list their files as regular files of size 0, yet some never
// answer or hand out what they give only once: /proc/kmsg blocks while the kernel log is empty
// (and a read takes its messages away), a trace pipe blocks until events come.
bool IsKernelFileSystem(const struct statfs& system) {
  switch (static_cast<unsigned long>(system.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC: return true;
    default: return false;
  }
}

HRESULT PathFailure(int error, const char* path) {
  return HRESULT_FROM_WIN32(posix::SetLastErrorFromPathError(error, path));
}

}  // namespace

SeekableFile::~SeekableFile() { Close(); }

// The stat and statfs of the path refuse a special file or a kernel file without opening it at
// all (opening some devices has effects of its own, and /proc/kmsg may be readable by root alone). A name swapped for a FIFO after the stat cannot block the open, which does not
// wait with O_NONBLOCK, and fstat of the descriptor refuses it. Reading a regular file or block
// device ignores O_NONBLOCK, so the flag stays.
HRESULT SeekableFile::Open(const char* path) {
  Close();
  if (path == nullptr || *path == '\0') return PathFailure(ENOENT, path);
  struct stat named {};
  if (::stat(path, &named) != 0) return PathFailure(errno, path);
  struct statfs namedSystem {};
  if (!IsSeekable(named.st_mode) || (::statfs(path, &namedSystem) == 0 && IsKernelFileSystem(namedSystem))) {
    SetLastError(ERROR_BAD_FILE_TYPE);
    return kNotSeekableFileStatus;
  }
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return PathFailure(errno, path);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const int error = errno;
    ::close(fd);
    SetLastErrorFromNative(error);
    return HRESULT_FROM_WIN32(GetLastError());
  }
  struct statfs openedSystem {};
  if (!IsSeekable(opened.st_mode) || (::fstatfs(fd, &openedSystem) == 0 && IsKernelFileSystem(openedSystem))) {
    ::close(fd);
    SetLastError(ERROR_BAD_FILE_TYPE);
    return kNotSeekableFileStatus;
  }
  m_handle = fd;
  // Opening this entry opens the file the descriptor refers to, whatever its name names now.
  m_heldPath = "/proc/self/fd/" + std::to_string(fd);
  return S_OK;
}

void SeekableFile::Close() {
  if (m_handle >= 0) ::close(static_cast<int>(m_handle));
  m_handle = -1;
  m_heldPath.clear();
}

}  // namespace platform
