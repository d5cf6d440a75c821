// The audio block: a 32-byte header and interleaved signed 16-bit samples in one region of
// pages, and the writer that fills it while decoding, growing it when decoding gives more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/PageMemory.h"
#include "platform/Status.h"

// Header fields, each a little-endian 32-bit value, then eight reserved zero bytes.
constexpr uint32_t kAudioHeaderBytes = 32;
constexpr uint32_t kAudioBitsPerSample = 16;
constexpr uint32_t kAudioSampleFormatPcm = 1;

// A block whose byte size does not fit in a signed 32-bit count cannot be described or sent.
constexpr HRESULT E_AUDIO_TOO_LARGE = HRESULT_FROM_WIN32(534);  // ERROR_ARITHMETIC_OVERFLOW

// Byte size of a block of `frames` sample frames of `channels` channels, header included.
// E_AUDIO_TOO_LARGE when it exceeds INT32_MAX, E_INVALIDARG for negative or zero channels.
[[nodiscard]] HRESULT AudioBlockBytes(int64_t frames, int64_t channels, int32_t* bytes);

// Byte size of a finished block, from its own header; as AudioBlockBytes on a bad header.
[[nodiscard]] HRESULT AudioBlockBytesOfHeader(const void* block, int32_t* bytes);

// Owner of a region from platform::PageAllocate.
struct PageBlockRelease {
  void operator()(void* block) const { platform::PageRelease(block); }
};
using PageBlock = std::unique_ptr<void, PageBlockRelease>;

class AudioBlockWriter {
 public:
  // Prepares a zeroed block for `expectedFrames` sample frames; where decoding gives fewer the
  // rest stays zero. E_AUDIO_TOO_LARGE when that block cannot be described, E_FAIL when its
  // pages cannot be had.
  [[nodiscard]] HRESULT Begin(int channels, int sampleRate, int64_t expectedFrames);

  // Room for `frames` more sample frames at the write position, growing the block when needed.
  // E_AUDIO_TOO_LARGE or E_FAIL as for Begin; the frames written so far stay.
  [[nodiscard]] HRESULT Reserve(int frames, int16_t** samples);

  // Counts `frames` sample frames written at the position Reserve gave (at most the room asked).
  void Commit(int frames);

  // Writes the header (sample frames = the larger of the expected and the written count) and
  // hands the block over; null when Begin has not succeeded.
  PageBlock Finish();

 private:
  HRESULT Allocate(int64_t capacityFrames);
  int16_t* Samples() const;

  PageBlock m_block;
  int64_t m_capacity = 0;  // sample frames the block has room for
  int64_t m_expected = 0;
  int64_t m_written = 0;
  int m_channels = 0;
  int m_sampleRate = 0;
};
