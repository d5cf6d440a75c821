// One delivered frame as the host sees it: pixels in the service's output layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/AvProtocol.h"

// 24-bit BGR or 32-bit BGRA (or the layout chosen with SetPixelFormat: RGB, 8-bit gray, 16 bits
// per channel), top row first, each row `stride` bytes (a multiple of 4).
// The pixels belong to whoever handed out the view (for a fetched frame, the shared mapping,
// valid until the next command).
struct FrameView {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t bitsPerPixel = 0;

  size_t Size() const { return static_cast<size_t>(stride) * static_cast<size_t>(height); }
  // stride for a width and depth: width x bytes per pixel rounded up to a multiple of 4.
  static int32_t StrideFor(int32_t width, int32_t bitsPerPixel) { return FrameStride(width, bitsPerPixel); }
};
