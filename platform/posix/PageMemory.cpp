// POSIX: zeroed pages from anonymous private mappings, with the sizes kept by address.
#include "platform/PageMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/LastError.h"
#include "platform/posix/ViewTable.h"

namespace platform {
namespace {

// munmap needs the length that VirtualFree does not: the live blocks and their lengths.
ViewTable& Blocks() {
  static ViewTable* table = new ViewTable;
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
  void* block = Blocks().Map(length, MAP_PRIVATE | MAP_ANONYMOUS, -1);
  if (block == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return block;
}

bool PageRelease(void* block) { return Blocks().Unmap(block); }

}  // namespace platform
