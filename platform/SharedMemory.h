// Named shared memory: create (exclusive) or open a named region, map and unmap views.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Status.h"

namespace platform {

// One named shared memory object (the file-mapping object of Windows). The creating object
// removes the name when it is closed; views already mapped stay valid.
class SharedMemoryObject {
 public:
  // Creates the object `name` of `size` bytes, mode 0600. When `backingFilePath` is not empty the
  // region is also backed by that file (created, truncated). When the name exists already the
  // result is the existing object with the last error ERROR_ALREADY_EXISTS (the caller decides);
  // null with the last error set on failure (size 0 fails).
  static std::unique_ptr<SharedMemoryObject> Create(const std::string& name, uint32_t size,
                                                    const std::string& backingFilePath);
  // Opens an existing object; null with the last error set (ERROR_FILE_NOT_FOUND when missing).
  static std::unique_ptr<SharedMemoryObject> Open(const std::string& name);

  virtual ~SharedMemoryObject() = default;

  // Maps the whole object read-write (pre-faulted when this object created it). Null with the
  // last error set on failure. `*mappedSize` is the object's size.
  virtual void* Map(uint64_t* mappedSize) = 0;
};

// Unmaps a view made by Map; false with the last error set.
bool UnmapView(void* view);

// Size of the region a view covers, rounded up to whole pages; 0 with the last error set.
uint64_t QueryViewSize(const void* view);

uint32_t PageSize();

}  // namespace platform
