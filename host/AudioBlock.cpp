/*
 * Decodes the fixed-size little-endian header of an audio block and rejects one whose size, sample
 * depth or block length does not hold up.
 */
#include "host/AudioBlock.h"

namespace {
// Widening to unsigned first keeps a top byte of 0x80 or more from overflowing a signed int in the
// shift.
int32_t ReadLe32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace

HRESULT ParseAudioHeader(const uint8_t* data, size_t size, AudioHeader* out) {
  if (!data || !out) return E_POINTER;
  if (size < kAudioHeaderBytes) return kInvalidDataStatus;
  AudioHeader h;
  h.headerSize = ReadLe32(data);
  h.sampleFrames = ReadLe32(data + 4);
  h.channels = ReadLe32(data + 8);
  h.bitsPerSample = ReadLe32(data + 12);
  h.sampleRate = ReadLe32(data + 16);
  h.sampleFormat = ReadLe32(data + 20);
  // The last test also fills blockBytes; *out is written only after all three pass.
  if (h.headerSize != static_cast<int32_t>(kAudioHeaderBytes) ||
      h.bitsPerSample != static_cast<int32_t>(kAudioBitsPerSample) ||
      FAILED(AudioBlockBytesOfHeader(data, &h.blockBytes))) {
    return kInvalidDataStatus;
  }
  *out = h;
  return S_OK;
}
