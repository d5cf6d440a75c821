// POSIX-only: the lengths of live mappings by start address, which munmap needs and Win32 does not.
#pragma once

#include <cstddef>
#include <mutex>
#include <unordered_map>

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

 private:
  std::mutex m_mutex;
  std::unordered_map<void*, size_t> m_lengths;  // guarded by m_mutex
};

}  // namespace platform
