// The NAL units of a packet in length-prefixed form (avcC, hvcC: MP4, MOV, Matroska), each behind
// `prefix` bytes (1, 2 or 4) of its big-endian length.
#pragma once

#include <cstddef>
#include <cstdint>

// Calls visit(unit, length) for each unit while it returns true. False when the lengths do not
// tile the packet exactly (a unit of length 0 included), or when visit returned false.
template <typename Visit>
bool ForEachPrefixedUnit(const uint8_t* data, size_t size, size_t prefix, Visit&& visit) {
  size_t at = 0;
  while (at < size) {
    if (size - at < prefix) return false;
    size_t length = 0;
    for (size_t i = 0; i < prefix; ++i) length = (length << 8) | data[at + i];
    at += prefix;
    if (length == 0 || length > size - at) return false;
    if (!visit(data + at, length)) return false;
    at += length;
  }
  return true;
}
