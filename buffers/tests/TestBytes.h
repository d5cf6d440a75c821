// Test support: byte patterns that tell one copy from another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace buffers::tests {

inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

}  // namespace buffers::tests
