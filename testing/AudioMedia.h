// Test media made with the ffmpeg tool from ffmpeg arguments, and the tool's decode of a
// file's first audio stream to interleaved signed 16-bit samples: the reference for audio blocks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorel::testing {

// Path of `name` (a file name with extension) made with `ffmpeg <arguments> <path>` once per
// build tree, in the shared cache folder keyed by both. Aborts the process with the tool's
// messages on failure.
std::string MediaFromArguments(const std::string& name, const std::string& arguments);

// ffmpeg input arguments of a stereo 48 kHz tone of `seconds`, its two channels different (so
// that swapped or mixed channels show), followed by a space.
std::string StereoTone48k(int seconds);

// Audio-only MP3, Opus (Ogg), FLAC and WAV files and an H.264 MP4 with AAC beside it, each a
// 10 s stereo 48 kHz sweep (its channels different), for reading by windows; encoders the ffmpeg
// tool lacks are left out.
std::vector<std::string> AudioWindowMedia();

// The first audio stream of `path` as `ffmpeg -i path -map 0:a:0 -f s16le -acodec pcm_s16le -`
// gives it; kept in the cache folder for a file of that folder. Aborts the process with the tool's messages on failure.
std::vector<char> ReferenceS16(const std::string& path);

// How many of the interleaved 16-bit samples at `samples` differ from `reference` (of the same
// length) by more than the rounding allowed: none on Linux; one step on Windows, whose reference
// comes from the Linux build of FFmpeg, whose float decoders (Opus) round a rare sample one step
// apart from the Windows build's (1 of 288,624 seen).
size_t SamplesOffTheReference(const char* samples, const std::vector<char>& reference);

// The header an audio block of these values starts with: 32, frames, channels, 16, rate, 1, 0, 0.
std::vector<unsigned> AudioHeader(unsigned frames, unsigned channels, unsigned sampleRate);

}  // namespace vorel::testing
