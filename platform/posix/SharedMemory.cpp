// POSIX: named shared memory on shm_open and mmap, the backing file, and the table of views.
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <utility>

#include "platform/LastError.h"
#include "platform/posix/PathError.h"
#include "platform/posix/UniqueFd.h"
#include "platform/posix/ViewTable.h"

namespace platform {
namespace {

ViewTable& Views() {
  static ViewTable* table = new ViewTable;
  return *table;
}

// The region always lives in the shared memory object, so that a host opens it by its name
// (/dev/shm/<name>). A backing file is created beside it with the region's size and lives as long
// as its owner keeps it; it does not receive the region's contents, which on this system never
// outlive the file anyway (the owner deletes the file when it releases the region).
class PosixBackingFile final : public BackingFile {
 public:
  explicit PosixBackingFile(UniqueFd fd) : m_fd(std::move(fd)) {}
  int Descriptor() const { return m_fd.get(); }

 private:
  UniqueFd m_fd;
};

class PosixSharedMemoryObject final : public SharedMemoryObject {
 public:
  PosixSharedMemoryObject(UniqueFd fd, std::string path, bool creator)
      : m_fd(std::move(fd)), m_path(std::move(path)), m_creator(creator) {}
  // The creator takes the name away; every view, here or in another process, stays valid.
  ~PosixSharedMemoryObject() override {
    if (m_creator) ::shm_unlink(m_path.c_str());
  }

  void* Map(uint64_t* mappedSize) override {
    struct stat st {};
    if (::fstat(m_fd.get(), &st) != 0) {
      SetLastErrorFromNative(errno);
      return nullptr;
    }
    const size_t length = static_cast<size_t>(st.st_size);
    // The creator's view gets all its pages at once, so that the first copy into the region
    // does not pay a page fault per page.
    const int flags = MAP_SHARED | (m_creator ? MAP_POPULATE : 0);
    void* view = Views().Map(length, flags, m_fd.get());
    if (view == MAP_FAILED) {
      SetLastErrorFromNative(errno);
      return nullptr;
    }
    if (view && mappedSize) *mappedSize = length;
    return view;
  }

 private:
  UniqueFd m_fd;
  std::string m_path;
  bool m_creator;
};

std::string ObjectPath(const std::string& name) { return "/" + name; }

// Sizes a fresh object, and the backing file with it, to the region; false with errno set.
bool SizeFresh(int fd, uint32_t size, BackingFile* file) {
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return false;
  if (file && ::ftruncate(static_cast<PosixBackingFile*>(file)->Descriptor(), static_cast<off_t>(size)) != 0)
    return false;
  return true;
}

}  // namespace

std::unique_ptr<BackingFile> BackingFile::Create(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) {
    posix::SetLastErrorFromPathError(errno, path.c_str());
    return nullptr;
  }
  return std::make_unique<PosixBackingFile>(std::move(fd));
}

bool SharedMemoryObject::IsValidName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::unique_ptr<SharedMemoryObject> SharedMemoryObject::Create(const std::string& name, uint32_t size,
                                                               BackingFile* file) {
  if (size == 0 || !IsValidName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string path = ObjectPath(name);
  // Between a refused exclusive create and the open of the existing object the name can go
  // away again; a few rounds settle who holds it.
  int error = 0;
  for (int round = 0; round < 8; ++round) {
    UniqueFd fresh(::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fresh) {
      if (!SizeFresh(fresh.get(), size, file)) {
        error = errno;
        ::shm_unlink(path.c_str());
        SetLastErrorFromNative(error);
        return nullptr;
      }
      SetLastError(ERROR_SUCCESS);
      return std::make_unique<PosixSharedMemoryObject>(std::move(fresh), path, true);
    }
    error = errno;
    if (error != EEXIST) break;
    UniqueFd existing(::shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0));
    if (existing) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return std::make_unique<PosixSharedMemoryObject>(std::move(existing), path, false);
    }
    error = errno;
    if (error != ENOENT) break;
  }
  SetLastErrorFromNative(error);
  return nullptr;
}

bool SharedMemoryObject::RemoveName(const std::string& name) {
  if (!IsValidName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (::shm_unlink(ObjectPath(name).c_str()) != 0) {
    SetLastErrorFromNative(errno);
    return false;
  }
  return true;
}

std::unique_ptr<SharedMemoryObject> SharedMemoryObject::Open(const std::string& name) {
  if (!IsValidName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string path = ObjectPath(name);
  UniqueFd fd(::shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0));
  if (!fd) {
    SetLastErrorFromNative(errno);
    return nullptr;
  }
  return std::make_unique<PosixSharedMemoryObject>(std::move(fd), path, false);
}

bool UnmapView(void* view) { return Views().Unmap(view); }

uint64_t QueryViewSize(const void* view) {
  const uint64_t length = Views().Find(view);
  if (length == 0) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return 0;
  }
  const uint64_t page = PageSize();
  return (length + page - 1) / page * page;
}

uint32_t PageSize() { return static_cast<uint32_t>(::sysconf(_SC_PAGESIZE)); }

}  // namespace platform
