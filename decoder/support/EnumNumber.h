// EnumNumber: the number an enum field of FFmpeg's holds, read without loading it as the enum: a
// damaged stream can leave any number there (Matroska's Colour element, H.264's VUI), and an enum
// must never hold one it does not name.
#pragma once

#include <cstring>

template <typename Enum>
int EnumNumber(const Enum& field) {
  static_assert(sizeof(Enum) == sizeof(int), "FFmpeg stores its enums as ints");
  int value = 0;
  std::memcpy(&value, &field, sizeof value);
  return value;
}
