// MemoryRegion: a block of caller-owned memory cut into equal slots.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>

struct MemoryRegion {
  uint8_t* m_base = nullptr;
  uint32_t m_slotCount = 0;
  uint32_t m_slotStride = 0;  // bytes from one slot to the next

  // Address of slot i, or null when there is no base or i is not below the slot count.
  uint8_t* SlotAddress(int32_t i) const {
    if (m_base == nullptr || i < 0 || static_cast<uint32_t>(i) >= m_slotCount) return nullptr;
    return m_base + static_cast<uint64_t>(static_cast<uint32_t>(i)) * m_slotStride;
  }
};
