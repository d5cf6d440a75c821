// Small files whose headers claim far more than they hold, written at test time into the test's
// scratch folder (CacheDir): what a hostile or damaged file asks of a demuxer or decoder.
#pragma once

#include <cstdint>
#include <string>

namespace vorel::testing {

// An MP4 of a few hundred bytes whose one raw-video track (2x2 RGB) claims `samples` samples of
// one tick each at 25 ticks per second, in one chunk: its sample table (stts, stsc, stsz with one
// size for all, stco) is a few entries, yet the demuxer indexes every sample as it opens it
// (24 bytes each: 80 million take 1.9 GB).
std::string ForgedMp4(const std::string& name, uint32_t samples);

// A YUV4MPEG2 stream of `width` x `height` 4:2:0 pictures whose header alone is true: `frames`
// frames of `bytesPerFrame` bytes (a whole picture is width x height x 3 / 2).
std::string ForgedY4m(const std::string& name, int width, int height, int frames, size_t bytesPerFrame);

// A 2 s stereo 48 kHz FLAC whose header says it holds 2^36 - 1 samples (about 16 days).
std::string LyingFlac();

}  // namespace vorel::testing
