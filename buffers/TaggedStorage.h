// TaggedStorage: class-level operator new and delete that take objects' storage from the block allocator.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "buffers/allocator/BlockAllocator.h"

// Derive from TaggedStorage<tag> to allocate the objects of a class under one allocator tag: single
// objects with array flag 0, arrays with array flag 1, no source module. A byte size that does not
// fit in 32 bits asks for 0xFFFFFFFF bytes, which the allocator refuses.
template <uint32_t Tag>
class TaggedStorage {
 public:
  static void* operator new(std::size_t size) { return OrThrow(operator new(size, std::nothrow)); }
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateBlock(size, 0); }
  static void operator delete(void* block) noexcept { blockalloc::Release(block, Tag, 0, nullptr, 0); }
  static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }

  static void* operator new[](std::size_t size) { return OrThrow(operator new[](size, std::nothrow)); }
  static void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateBlock(size, 1); }
  static void operator delete[](void* block) noexcept { blockalloc::Release(block, Tag, 1, nullptr, 0); }
  static void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete[](block); }

 private:
  static void* AllocateBlock(std::size_t size, uint32_t isArray) noexcept {
    const uint32_t bytes = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    return blockalloc::Allocate(bytes, Tag, isArray, nullptr, 0);
  }
  static void* OrThrow(void* block) {
    if (block == nullptr) throw std::bad_alloc();
    return block;
  }
};
