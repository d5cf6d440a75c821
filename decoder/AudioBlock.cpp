/*
 * Sizes, fills and finishes a block of 16-bit audio: a header followed by interleaved samples. The
 * writer is used in the order Begin, then Reserve and Commit in turn for each decoded piece, then
 * Finish. Begin and Reserve share Allocate for their pages, and m_written marks where the next
 * samples go. Sizes are kept within a signed 32-bit byte count throughout.
 */
#include "decoder/AudioBlock.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int64_t kBytesPerSample = kAudioBitsPerSample / 8;
constexpr int64_t kMaxBlockBytes = std::numeric_limits<int32_t>::max();

// Frames the largest describable block of `channels` channels holds.
int64_t MaxFrames(int channels) { return (kMaxBlockBytes - kAudioHeaderBytes) / (kBytesPerSample * channels); }

// Writes byte by byte, lowest first, whatever the host's byte order: 48000 (0xBB80) becomes 80 BB
// 00 00.
void PutField(uint8_t* header, int index, uint32_t value) {
  for (int i = 0; i < 4; ++i) header[index * 4 + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetField(const uint8_t* header, int index) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | header[index * 4 + i];
  return value;
}

}  // namespace

HRESULT AudioBlockBytes(int64_t frames, int64_t channels, int32_t* bytes) {
  if (channels <= 0 || frames < 0 || bytes == nullptr) return E_INVALIDARG;
  // The channel test must come first, as it makes the cast to int lossless. Comparing frames with
  // a quotient keeps the product below from overflowing: two channels allow (2147483647 - 32) / 4
  // = 536870903 frames.
  if (channels > std::numeric_limits<int32_t>::max() || frames > MaxFrames(static_cast<int>(channels))) {
    return E_AUDIO_TOO_LARGE;
  }
  *bytes = static_cast<int32_t>(kAudioHeaderBytes + frames * channels * kBytesPerSample);
  return S_OK;
}

HRESULT AudioBlockBytesOfHeader(const void* block, int32_t* bytes) {
  if (block == nullptr) return E_INVALIDARG;
  const auto* header = static_cast<const uint8_t*>(block);
  return AudioBlockBytes(GetField(header, 1), GetField(header, 2), bytes);
}

HRESULT AudioBlockWriter::Begin(int channels, int sampleRate, int64_t expectedFrames) {
  m_block.reset();
  m_capacity = m_written = 0;
  m_expected = std::max<int64_t>(expectedFrames, 0);
  m_channels = channels;
  m_sampleRate = sampleRate;
  int32_t bytes = 0;
  if (HRESULT hr = AudioBlockBytes(m_expected, channels, &bytes); FAILED(hr)) return hr;
  // Decoders commonly give a little more than the stream's duration says (encoder priming,
  // a last partial frame); some headroom saves copying the whole block to grow it at the end.
  const int64_t headroom = std::max<int64_t>(m_expected / 64, sampleRate > 0 ? sampleRate : 48000);
  return Allocate(std::min(m_expected + headroom, MaxFrames(channels)));
}

HRESULT AudioBlockWriter::Reserve(int frames, int16_t** samples) {
  if (!m_block || frames < 0 || samples == nullptr) return E_INVALIDARG;
  const int64_t needed = m_written + frames;
  if (needed > m_capacity) {
    if (needed > MaxFrames(m_channels)) return E_AUDIO_TOO_LARGE;
    // Growing by half keeps repeated small requests from copying the block each time: with room
    // for 1000 frames, a need of 1001 gives 1500. The cap cannot fall below the need, which was
    // checked above.
    if (HRESULT hr = Allocate(std::min(std::max(needed, m_capacity + m_capacity / 2), MaxFrames(m_channels)));
        FAILED(hr)) {
      return hr;
    }
  }
  *samples = Samples() + m_written * m_channels;
  return S_OK;
}

// The clamp keeps m_written within the capacity, which the copy in Allocate relies on.
void AudioBlockWriter::Commit(int frames) { m_written = std::min(m_written + std::max(frames, 0), m_capacity); }

PageBlock AudioBlockWriter::Finish() {
  if (!m_block) return nullptr;
  auto* header = static_cast<uint8_t*>(m_block.get());
  PutField(header, 0, kAudioHeaderBytes);
  PutField(header, 1, static_cast<uint32_t>(std::max(m_expected, m_written)));
  PutField(header, 2, static_cast<uint32_t>(m_channels));
  PutField(header, 3, kAudioBitsPerSample);
  PutField(header, 4, static_cast<uint32_t>(m_sampleRate));
  PutField(header, 5, kAudioSampleFormatPcm);
  std::memset(header + 24, 0, 8);
  m_capacity = m_written = m_expected = 0;
  // The move leaves m_block null, so Reserve is refused until the next Begin.
  return std::move(m_block);
}

// Moves to a zeroed block of `capacityFrames` (never below what is written), keeping the samples.
HRESULT AudioBlockWriter::Allocate(int64_t capacityFrames) {
  const size_t bytes = kAudioHeaderBytes + static_cast<size_t>(capacityFrames) * m_channels * kBytesPerSample;
  PageBlock block(platform::PageAllocate(bytes));
  if (!block) return E_FAIL;
  if (m_block) {
    std::memcpy(static_cast<uint8_t*>(block.get()) + kAudioHeaderBytes, Samples(),
                static_cast<size_t>(m_written) * m_channels * kBytesPerSample);
  }
  // Frees the old pages, so pointers from earlier Reserve calls end here; a failed allocation
  // returns before this and leaves the old block in place.
  m_block = std::move(block);
  m_capacity = capacityFrames;
  return S_OK;
}

int16_t* AudioBlockWriter::Samples() const {
  return reinterpret_cast<int16_t*>(static_cast<uint8_t*>(m_block.get()) + kAudioHeaderBytes);
}
