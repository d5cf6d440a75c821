// One delivered frame as the host sees it: pixels in the service's output layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/AvPublic.h"

namespace vorelav {

// 24-bit BGR or 32-bit BGRA (or the layout chosen with SetPixelFormat: RGB, 8-bit gray, 16 bits
// per channel), top row first, each row `stride` bytes (a multiple of 4).
// The pixels belong to whoever handed out the view (for a fetched frame, the shared mapping,
// valid until the next command).
struct FrameView {
  const std::uint8_t* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
  std::int32_t bitsPerPixel = 0;

  std::size_t Size() const { return static_cast<std::size_t>(stride) * static_cast<std::size_t>(height); }
  // stride for a width and depth: width x bytes per pixel rounded up to a multiple of 4.
  static constexpr std::int32_t StrideFor(std::int32_t width, std::int32_t bitsPerPixel) { return FrameStride(width, bitsPerPixel); }
};

}  // namespace vorelav
