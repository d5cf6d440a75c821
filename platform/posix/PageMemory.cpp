// POSIX: zeroed pages from anonymous private mappings, with the sizes kept by address.
#include "platform/PageMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/LastError.h"

namespace platform {
namespace {

// munmap needs the length that VirtualFree does not: the live blocks and their lengths. The
// table is never destroyed, so blocks released during static destruction still find it.
struct BlockTable {
  std::mutex mutex;
  std::unordered_map<void*, size_t> lengths;  // guarded by mutex
};

BlockTable& Blocks() {
  static BlockTable* table = new BlockTable;
  return *table;
}

}  // namespace

void* PageAllocate(size_t bytes) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  if (bytes == 0 || bytes > SIZE_MAX - page) {
    SetLastError(bytes == 0 ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const size_t length = (bytes + page - 1) / page * page;
  void* block = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  BlockTable& table = Blocks();
  try {
    std::lock_guard<std::mutex> lock(table.mutex);
    table.lengths.emplace(block, length);
  } catch (const std::bad_alloc&) {
    ::munmap(block, length);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return block;
}

bool PageRelease(void* block) {
  BlockTable& table = Blocks();
  size_t length = 0;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.lengths.find(block);
    if (found == table.lengths.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return false;
    }
    length = found->second;
    table.lengths.erase(found);
  }
  if (::munmap(block, length) != 0) {
    SetLastErrorFromNative(errno);
    return false;
  }
  return true;
}

}  // namespace platform
