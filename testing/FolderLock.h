// An exclusive lock of a file, held across processes, for the cache of made files.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>
#include <string>

namespace vorel::testing {

// Opens (creating) the file and holds an exclusive lock of it for the object's lifetime; other
// threads of this process are excluded too, since every holder opens the file anew.
class FolderLock {
 public:
  explicit FolderLock(const std::string& path);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return m_handle != kNone; }

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t m_handle = kNone;  // a descriptor on POSIX, a HANDLE on Windows
};

}  // namespace vorel::testing
