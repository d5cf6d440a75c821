/*
 * Decodes a block's leading bytes into a local header, checks it, and copies it to the caller only
 * on success, so a failed call leaves the caller's struct as it was.
 */
#include "client/ReceivedAudioBlock.h"

#include "protocol/AvProtocol.h"

namespace vorelav {

HRESULT ParseAudioHeader(const uint8_t* data, size_t size, AudioHeader* out) {
  if (!data || !out) return E_POINTER;
  if (size < kAudioHeaderBytes) return kInvalidDataStatus;
  AudioHeader h;
  const auto field = [data](uint32_t index) { return static_cast<int32_t>(AudioHeaderValue(data, index)); };
  h.headerSize = field(kAudioFieldHeaderSize);
  h.sampleFrames = field(kAudioFieldSampleFrames);
  h.channels = field(kAudioFieldChannels);
  h.bitsPerSample = field(kAudioFieldBitsPerSample);
  h.sampleRate = field(kAudioFieldSampleRate);
  h.sampleFormat = field(kAudioFieldSampleFormat);
  h.windowStart = AudioHeaderValue(data, kAudioFieldWindowStart);
  h.statedFrames = AudioHeaderValue(data, kAudioFieldStatedFrames);
  // blockBytes is worked out last, and only for a header of the expected size and depth. It is not
  // compared with `size`, so success does not show that the samples have arrived.
  if (h.headerSize != static_cast<int32_t>(kAudioHeaderBytes) ||
      h.bitsPerSample != static_cast<int32_t>(kAudioBitsPerSample) ||
      FAILED(AudioBlockBytesOfHeader(data, &h.blockBytes))) {
    return kInvalidDataStatus;
  }
  *out = h;
  return S_OK;
}

}  // namespace vorelav
