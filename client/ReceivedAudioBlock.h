// The decoded audio of a whole stream as the host receives it: the block's 32-byte header of
// little-endian 32-bit fields, then interleaved signed 16-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/ClientStatus.h"
#include "protocol/AvPublic.h"

namespace vorelav {

struct AudioHeader {
  std::int32_t headerSize = 0;     // 32
  std::int32_t sampleFrames = 0;   // frames of `channels` samples each
  std::int32_t channels = 0;
  std::int32_t bitsPerSample = 0;  // 16
  std::int32_t sampleRate = 0;
  std::int32_t sampleFormat = 0;   // 1: integer PCM
  std::int32_t blockBytes = 0;     // the whole block's size, header included
  // A window's (ReadAudioWindow): its first sample frame (low 32 bits), and the sample frames
  // the stream lasts as its container states it (0 when it states none). 0 in a whole block.
  std::uint32_t windowStart = 0;
  std::uint32_t statedFrames = 0;
};

// Reads the header from the first bytes of a block. kInvalidDataStatus when `size` is below the
// header's size or the fields do not describe a 16-bit block whose size a signed 32-bit count holds.
[[nodiscard]] Status ParseAudioHeader(const std::uint8_t* data, std::size_t size, AudioHeader* out);

// A whole received block: its header and all its bytes, the header included.
struct AudioBlock {
  AudioHeader header;
  std::vector<std::uint8_t> bytes;

  const std::uint8_t* Samples() const { return bytes.data() + kAudioHeaderBytes; }
  std::size_t SampleBytes() const { return bytes.size() - kAudioHeaderBytes; }
};

}  // namespace vorelav
