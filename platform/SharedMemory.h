// Named shared memory: create (exclusive) or open a named region, map and unmap views.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Status.h"
#include "platform/UniqueHandle.h"

namespace platform {

// The optional file beside a shared memory region, created with CREATE_ALWAYS semantics: a new
// file, or an existing one truncated to nothing. Destroying the object closes the file; deleting
// it is the owner's business (DeleteFile in platform/Folders.h).
class BackingFile {
 public:
  // Null with the last error set on failure.
  static std::unique_ptr<BackingFile> Create(const std::string& path);
  virtual ~BackingFile() = default;
};

// One named shared memory object (the file-mapping object of Windows). The creating object
// removes the name when it is destroyed; views already mapped stay valid.
class SharedMemoryObject {
 public:
  // Creates the object `name` of exactly `size` bytes, mode 0600. When the name exists already
  // the result is the existing object, unchanged in size, with the last error
  // ERROR_ALREADY_EXISTS (the caller decides); a fresh object leaves the last error 0. A given
  // `file` is sized to the region and lives beside it. Null with the last error set on failure
  // (size 0 gives ERROR_INVALID_PARAMETER).
  static std::unique_ptr<SharedMemoryObject> Create(const std::string& name, uint32_t size,
                                                    BackingFile* file);
  // Opens an existing object; null with the last error set (ERROR_FILE_NOT_FOUND when missing).
  static std::unique_ptr<SharedMemoryObject> Open(const std::string& name);

  // True when `name` can name an object: one non-empty path component other than "." and "..".
  static bool IsValidName(const std::string& name);

  // Takes the name away from the object that holds it, for an object left behind by a process
  // that has ended; views and handles already held stay valid. False with the last error set
  // (ERROR_FILE_NOT_FOUND when no object has the name). Where names end with their last handle
  // nothing can be left behind: false with ERROR_NOT_SUPPORTED.
  static bool RemoveName(const std::string& name);

  virtual ~SharedMemoryObject() = default;

  // Maps the whole object read-write, shared with every other view of it; pre-faulted when this
  // object created it. Null with the last error set on failure. `*mappedSize` is the object's size.
  virtual void* Map(uint64_t* mappedSize) = 0;
};

// Unmaps a view made by SharedMemoryObject::Map, given by its start; false with the last error set
// (ERROR_INVALID_ADDRESS for anything else).
bool UnmapView(void* view);

// Size of the region a view covers, rounded up to whole pages; 0 with the last error set.
uint64_t QueryViewSize(const void* view);

uint32_t PageSize();

struct ViewTraits {
  static void* InvalidValue() { return nullptr; }
  static void Free(void* view) { UnmapView(view); }
};
// The owner of one mapped view: unmapped when reset or destroyed.
using UniqueView = UniqueHandle<void*, ViewTraits>;

}  // namespace platform
