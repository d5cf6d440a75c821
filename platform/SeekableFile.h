// Opening a file to read it at any position, with a check of what the path names first: only a
// regular file or a block device passes. A FIFO, a socket, a character device or a folder is
// refused at once; it is never opened for reading, since a FIFO nobody writes blocks its reader
// for ever and a device may answer no position. So is a file of the kernel's pseudo file systems
// (/proc/kmsg blocks while the kernel log is empty).
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Status.h"

namespace platform {

// ERROR_BAD_FILE_TYPE folded: the path names something other than a regular file or block device.
constexpr HRESULT kNotSeekableFileStatus = HRESULT_BAD_FILE_TYPE;  // 0x800700DE

class SeekableFile {
 public:
  SeekableFile() = default;
  ~SeekableFile();
  SeekableFile(const SeekableFile&) = delete;
  SeekableFile& operator=(const SeekableFile&) = delete;

  // Opens `path` for reading without ever blocking. S_OK; kNotSeekableFileStatus when it names
  // anything else than a regular file or block device, also when the name is swapped for one
  // during the call, or a kernel pseudo-file; the folded system error when it cannot be opened (ERROR_FILE_NOT_FOUND,
  // ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ...).
  [[nodiscard]] HRESULT Open(const char* path);

  // A path that names exactly the file held open, for as long as it is held: a second open of
  // it reaches this file even when its own name has been given to another file meanwhile.
  // Empty when nothing is open.
  const std::string& HeldPath() const { return m_heldPath; }

  void Close();

 private:
  intptr_t m_handle = -1;  // the descriptor or handle; -1 when nothing is open
  std::string m_heldPath;
};

}  // namespace platform
