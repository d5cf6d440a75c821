// POSIX-only: the lengths of live mappings by start address, which munmap needs and Win32 does not.
#pragma once

#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <mutex>
#include <unordered_map>

#include "platform/LastError.h"

namespace platform {

// A table of mapping lengths. Instances are meant to live for the whole process (allocate them
// once and never destroy them), so that releases during static destruction still find them.
class ViewTable {
 public:
  // False when the entry cannot be stored (out of memory).
  bool Add(void* start, size_t length) {
    try {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lengths.emplace(start, length);
      return true;
    } catch (...) {
      return false;
    }
  }
  // The length of the mapping at `start`, 0 when there is none.
  size_t Find(const void* start) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_lengths.find(const_cast<void*>(start));
    return found == m_lengths.end() ? 0 : found->second;
  }
  // Removes the entry and gives its length, 0 when there is none.
  size_t Take(void* start) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_lengths.find(start);
    if (found == m_lengths.end()) return 0;
    const size_t length = found->second;
    m_lengths.erase(found);
    return length;
  }

  // Maps `length` bytes read-write with mmap (`flags`, `fd`) and records the view: the view;
  // MAP_FAILED with errno set when mmap fails; null with ERROR_NOT_ENOUGH_MEMORY when the view
  // cannot be recorded (it is unmapped again).
  void* Map(size_t length, int flags, int fd) {
    void* view = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, fd, 0);
    if (view == MAP_FAILED) return view;
    if (!Add(view, length)) {
      ::munmap(view, length);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    return view;
  }

  // Unmaps a recorded view and forgets it. false with ERROR_INVALID_ADDRESS for an address that
  // is no recorded view, or with munmap's error (the view then stays recorded).
  bool Unmap(void* start) {
    const size_t length = Take(start);
    if (length == 0) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return false;
    }
    if (::munmap(start, length) != 0) {
      const int error = errno;
      Add(start, length);
      SetLastErrorFromNative(error);
      return false;
    }
    return true;
  }

 private:
  std::mutex m_mutex;
  std::unordered_map<void*, size_t> m_lengths;  // guarded by m_mutex
};

}  // namespace platform
