// The audio block (its layout and size rule are the protocol's) in one region of pages, and the
// writer that fills it while decoding, growing it when decoding gives more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "decoder/audio/AudioSampleSink.h"
#include "platform/PageMemory.h"
#include "platform/Status.h"
#include "protocol/AvProtocol.h"

// Owner of a region from platform::PageAllocate.
struct PageBlockRelease {
  void operator()(void* block) const { platform::PageRelease(block); }
};
using PageBlock = std::unique_ptr<void, PageBlockRelease>;

// Writes the block's header of `frames` sample frames (the last two fields zero) at `header`.
void WriteAudioHeader(uint8_t* header, int64_t frames, int channels, int sampleRate);

class AudioBlockWriter : public AudioSampleSink {
 public:
  // Prepares a zeroed block with room for `expectedFrames` sample frames (the stream's duration:
  // a size hint only, the block holds what is written). E_AUDIO_TOO_LARGE when that block cannot
  // be described, E_FAIL when its pages cannot be had.
  [[nodiscard]] HRESULT Begin(int channels, int sampleRate, int64_t expectedFrames);

  // Room for `frames` more sample frames at the write position, growing the block when needed.
  // E_AUDIO_TOO_LARGE or E_FAIL as for Begin; the frames written so far stay.
  [[nodiscard]] HRESULT Reserve(int frames, int16_t** samples) override;

  // Counts `frames` sample frames written at the position Reserve gave (at most the room asked).
  void Commit(int frames) override;

  // Writes the header (sample frames = the frames written, so that the block's size from its
  // header ends with the last decoded sample) and hands the block over; null when Begin has not
  // succeeded.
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
