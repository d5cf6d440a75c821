/*
 * Fills one growing block of pages with a header followed by interleaved 16-bit samples whose
 * final count is not known at the start. Begin allocates, then each Reserve hands out a write
 * pointer and the Commit after it advances the position. Finish writes the header last, from the
 * frames counted, and gives the block away.
 */
#include "decoder/audio/AudioBlockWriter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int64_t kBytesPerSample = kAudioBitsPerSample / 8;

}  // namespace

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
  // Ten seconds at 48000 Hz expect 480000 frames; a 64th is 7500, so the one-second minimum wins
  // and the block gets room for 528000, unless AudioBlockMaxFrames is lower.
  return Allocate(std::min(m_expected + headroom, AudioBlockMaxFrames(channels)));
}

HRESULT AudioBlockWriter::Reserve(int frames, int16_t** samples) {
  if (!m_block || frames < 0 || samples == nullptr) return E_INVALIDARG;
  const int64_t needed = m_written + frames;
  if (needed > m_capacity) {
    if (needed > AudioBlockMaxFrames(m_channels)) return E_AUDIO_TOO_LARGE;
    // Growing by half where the maximum allows keeps copies few over a long stream. Pointers from
    // earlier Reserve calls are stale afterwards, as the block has moved.
    if (HRESULT hr = Allocate(std::min(std::max(needed, m_capacity + m_capacity / 2), AudioBlockMaxFrames(m_channels)));
        FAILED(hr)) {
      return hr;
    }
  }
  *samples = Samples() + m_written * m_channels;
  return S_OK;
}

// The clamp keeps the header from counting frames beyond the block's room.
void AudioBlockWriter::Commit(int frames) { m_written = std::min(m_written + std::max(frames, 0), m_capacity); }

PageBlock AudioBlockWriter::Finish() {
  if (!m_block) return nullptr;
  WriteAudioHeader(static_cast<uint8_t*>(m_block.get()), m_written, m_channels, m_sampleRate);
  // The header needed the count, so it is cleared only now; with the block moved out, Reserve
  // answers E_INVALIDARG until the next Begin.
  m_capacity = m_written = m_expected = 0;
  return std::move(m_block);
}

void WriteAudioHeader(uint8_t* header, int64_t frames, int channels, int sampleRate) {
  SetAudioHeaderValue(header, kAudioFieldHeaderSize, kAudioHeaderBytes);
  SetAudioHeaderValue(header, kAudioFieldSampleFrames, static_cast<uint32_t>(frames));
  SetAudioHeaderValue(header, kAudioFieldChannels, static_cast<uint32_t>(channels));
  SetAudioHeaderValue(header, kAudioFieldBitsPerSample, kAudioBitsPerSample);
  SetAudioHeaderValue(header, kAudioFieldSampleRate, static_cast<uint32_t>(sampleRate));
  SetAudioHeaderValue(header, kAudioFieldSampleFormat, kAudioSampleFormatPcm);
  const uint32_t used = 4 * (kAudioFieldSampleFormat + 1);
  std::memset(header + used, 0, kAudioHeaderBytes - used);
}

// Moves to a zeroed block of `capacityFrames` (never below what is written), keeping the samples.
HRESULT AudioBlockWriter::Allocate(int64_t capacityFrames) {
  const size_t bytes = kAudioHeaderBytes + static_cast<size_t>(capacityFrames) * m_channels * kBytesPerSample;
  PageBlock block(platform::PageAllocate(bytes));
  // The old block is still held here, so a failed growth loses no frames.
  if (!block) return E_FAIL;
  if (m_block) {
    std::memcpy(static_cast<uint8_t*>(block.get()) + kAudioHeaderBytes, Samples(),
                static_cast<size_t>(m_written) * m_channels * kBytesPerSample);
  }
  m_block = std::move(block);
  m_capacity = capacityFrames;
  return S_OK;
}

int16_t* AudioBlockWriter::Samples() const {
  return reinterpret_cast<int16_t*>(static_cast<uint8_t*>(m_block.get()) + kAudioHeaderBytes);
}
