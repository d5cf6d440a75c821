// Portable: the block allocator's blocks and per-tag bookkeeping; no operating-system header here.
#include "buffers/allocator/BlockAllocator.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>

#include "platform/LastError.h"

namespace blockalloc {

namespace {

// The largest block handed out: every block must be copyable by one StreamCopy, whose byte count is
// a signed 32-bit value. Larger requests, 0xFFFFFFFF among them, are refused.
constexpr uint32_t MAX_BLOCK_SIZE = 0x7FFFFFFFu;

// Each block is preceded by one aligned header that records what it was allocated as, so that a
// release can be counted against the right tag and checked.
struct alignas(BLOCK_ALIGNMENT) Header {
  uint32_t size;
  uint32_t tag;
  uint32_t isArray;
};
static_assert(sizeof(Header) == BLOCK_ALIGNMENT);

struct Books {
  std::mutex mutex;
  std::map<uint32_t, TagCounts> live;  // guarded by mutex
  uint64_t mismatches = 0;             // guarded by mutex
};

Books& TheBooks() {
  static Books* books = new Books();  // never destroyed: blocks may be released during exit
  return *books;
}

}  // namespace

void* Allocate(uint32_t size, uint32_t tag, uint32_t isArray, const char* /*module*/, uint32_t /*line*/) {
  if (size > MAX_BLOCK_SIZE) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* raw = ::operator new(sizeof(Header) + size, std::align_val_t{BLOCK_ALIGNMENT}, std::nothrow);
  if (raw == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* header = new (raw) Header{size, tag, isArray != 0 ? 1u : 0u};
  Books& books = TheBooks();
  {
    std::lock_guard<std::mutex> lock(books.mutex);
    TagCounts& counts = books.live[tag];
    ++counts.blocks;
    counts.bytes += size;
  }
  return header + 1;
}

void Release(void* block, uint32_t tag, uint32_t isArray, const char* /*module*/, uint32_t /*line*/) {
  if (block == nullptr) return;
  Header* header = static_cast<Header*>(block) - 1;
  Books& books = TheBooks();
  {
    std::lock_guard<std::mutex> lock(books.mutex);
    if (header->tag != tag || header->isArray != (isArray != 0 ? 1u : 0u)) ++books.mismatches;
    TagCounts& counts = books.live[header->tag];
    --counts.blocks;
    counts.bytes -= header->size;
  }
  ::operator delete(header, std::align_val_t{BLOCK_ALIGNMENT});
}

TagCounts LiveCounts(uint32_t tag) {
  Books& books = TheBooks();
  std::lock_guard<std::mutex> lock(books.mutex);
  auto it = books.live.find(tag);
  return it == books.live.end() ? TagCounts{} : it->second;
}

uint64_t MismatchedReleases() {
  Books& books = TheBooks();
  std::lock_guard<std::mutex> lock(books.mutex);
  return books.mismatches;
}

}  // namespace blockalloc
