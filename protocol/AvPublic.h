// The protocol's facts that the client library's public headers show, in namespace vorelav: how
// frames are numbered, the frame layout's stride, the audio block's header size and the byte
// order of every number.
// Installed with the client: the standard library alone, nothing in the global namespace
// (AvProtocol.h names them there for the service's own code).
#pragma once

#include <cstdint>

namespace vorelav {

// How frames are numbered, the argument of SetFrameNumbering; it takes effect at the next Open.
// By time, frame n is the picture on screen at the first picture's time plus n frame durations
// (GetFrameRate), and the count is the number of such slots. By picture, frame n is the n-th
// picture in presentation order, the count is the number of pictures and the rate their average.
enum class FrameNumbering : std::int32_t {
  ByTime = 0,
  ByPicture = 1,
};

// Frames: 24-bit BGR or 32-bit BGRA, top row first, each row padded to a multiple of 4 bytes.
// The stride of a row of `rowBytes` (0 to INT32_MAX - 3) bytes: rounded up to a multiple of 4.
constexpr std::int32_t PaddedRowBytes(std::int32_t rowBytes) { return (rowBytes + 3) & ~3; }
constexpr std::int32_t FrameStride(std::int32_t width, std::int32_t bitsPerPixel) {
  return PaddedRowBytes(width * (bitsPerPixel / 8));
}

// The audio block: a header of eight little-endian 32-bit fields, then interleaved signed
// 16-bit samples.
constexpr std::uint32_t kAudioHeaderBytes = 32;

// The frames' pixel layout, the argument of SetPixelFormat; it takes effect at the next Open.
// Bgr is 24-bit BGR, or 32-bit BGRA when the source carries alpha; Rgb the same in RGB order;
// Gray 8-bit luma; Bgr48 and Rgb48 16 bits per channel, little-endian (48 bits, or 64 with alpha).
enum class PixelFormat : std::int32_t { Bgr = 0, Rgb = 1, Gray = 2, Bgr48 = 3, Rgb48 = 4 };

// SetOutputSize's argument: the width in the low 16 bits, the height in the high 16 bits; 0 for
// the picture's own size. It takes effect at the next Open.
constexpr std::int32_t PackOutputSize(std::int32_t width, std::int32_t height) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(height) << 16) | (static_cast<std::uint32_t>(width) & 0xFFFFu));
}
constexpr std::int32_t OutputSizeWidth(std::int32_t packed) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(packed) & 0xFFFFu); }
constexpr std::int32_t OutputSizeHeight(std::int32_t packed) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(packed) >> 16); }

// How pictures are converted, the argument of SetConversion, from the next Open: Exact is bicubic
// with accurate rounding (the default), Fast bicubic without it (FFmpeg's fast YUV-to-RGB path).
enum class Conversion : std::int32_t { Exact = 0, Fast = 1 };

// Which way up frames are delivered, the argument of SetOrientation, from the next Open: Coded as
// the stream stores them (the default), Display turned and flipped by the stream's display matrix.
enum class Orientation : std::int32_t { Coded = 0, Display = 1 };

// Every number on the wire, in the audio block's header and in the stream facts is little-endian:
// ReadLe32 reads the 32-bit one at `p`, WriteLe32 stores `value` at `p`; ReadLe64 and WriteLe64
// likewise for 64 bits.
constexpr std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
constexpr void WriteLe32(std::uint32_t value, std::uint8_t* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
constexpr std::int64_t ReadLe64(const std::uint8_t* p) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(ReadLe32(p)) |
                                   static_cast<std::uint64_t>(ReadLe32(p + 4)) << 32);
}
constexpr void WriteLe64(std::int64_t value, std::uint8_t* p) {
  WriteLe32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)), p);
  WriteLe32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32), p + 4);
}

}  // namespace vorelav
