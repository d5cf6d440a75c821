// Decoding one whole audio stream of an open container into an audio block.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

#include "decoder/audio/AudioBlockWriter.h"
#include "platform/Status.h"

// Sample frames the stream lasts: its duration rescaled from its time base to `sampleRate`, or
// the container's duration when the stream has none; 0 when neither is known.
int64_t AudioStreamFrames(const AVFormatContext* format, const AVStream* stream, int sampleRate);

// What the block is made of: the stream, and the channel count and rate the samples are given in.
struct AudioBlockFormat {
  int streamIndex = -1;
  int channels = 0;
  int sampleRate = 0;
  int64_t expectedFrames = 0;  // the block has at least this many sample frames
};

// Decodes every packet of the stream that `format` delivers from where it stands, with a decoder
// of its own, into a new block of interleaved 16-bit samples. A packet the decoder refuses is
// skipped; a read error ends the reading like the end of the file. E_FAIL when the stream cannot
// be decoded or the block's pages cannot be had, E_AUDIO_TOO_LARGE when the block would not fit
// in 32 bits; `*block` is set only on success.
[[nodiscard]] HRESULT DecodeAudioStream(AVFormatContext* format, const AudioBlockFormat& blockFormat,
                                        PageBlock* block);
