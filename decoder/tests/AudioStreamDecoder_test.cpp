#include "decoder/audio/AudioStreamDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder/support/FfmpegPtr.h"
#include "testing/AudioMedia.h"
#include "testing/MediaFiles.h"
#include "testing/RunCommand.h"

using vorel::testing::AudioHeader;
using vorel::testing::MediaFromArguments;
using vorel::testing::ReferenceS16;

namespace {

const std::string kStereo48k10s = vorel::testing::StereoTone48k(10);

struct Opened {
  AVFormatContextPtr format;
  AudioBlockFormat blockFormat;
};

Opened OpenAudio(const std::string& path) {
  Opened opened;
  AVFormatContext* format = nullptr;
  EXPECT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0) << path;
  opened.format.reset(format);
  if (format == nullptr) return opened;
  EXPECT_GE(avformat_find_stream_info(format, nullptr), 0);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  EXPECT_GE(index, 0);
  if (index < 0) return opened;
  const AVStream* stream = format->streams[index];
  opened.blockFormat.streamIndex = index;
  opened.blockFormat.channels = stream->codecpar->ch_layout.nb_channels;
  opened.blockFormat.sampleRate = stream->codecpar->sample_rate;
  opened.blockFormat.expectedFrames = AudioStreamFrames(format, stream, stream->codecpar->sample_rate);
  return opened;
}

std::vector<unsigned> HeaderOf(const PageBlock& block) {
  std::vector<unsigned> header(8);
  std::memcpy(header.data(), block.get(), 32);
  return header;
}

// Decodes `path` and checks the block against the tool's decode of the same file: exactly as
// many sample frames as the tool gives (encoder delay and padding trimmed as it trims them, no
// trailing silence), equal sample for sample, and a header whose size ends with the last sample.
void ExpectToolsSamples(const std::string& path, int channels, int sampleRate) {
  const std::vector<char> reference = ReferenceS16(path);
  const unsigned referenceFrames = static_cast<unsigned>(reference.size() / (2 * channels));
  ASSERT_GT(referenceFrames, 0u);

  Opened opened = OpenAudio(path);
  ASSERT_TRUE(opened.format);
  PageBlock block;
  ASSERT_EQ(DecodeAudioStream(opened.format.get(), opened.blockFormat, &block), S_OK);
  ASSERT_TRUE(block);
  EXPECT_EQ(HeaderOf(block), AudioHeader(referenceFrames, channels, sampleRate));
  int32_t bytes = 0;
  ASSERT_EQ(AudioBlockBytesOfHeader(block.get(), &bytes), S_OK);
  ASSERT_EQ(static_cast<size_t>(bytes), 32 + reference.size());
  EXPECT_EQ(vorel::testing::SamplesOffTheReference(static_cast<const char*>(block.get()) + 32, reference), 0u);
}

struct MediaCase {
  const char* name;
  std::string arguments;
  int channels;
  int sampleRate;
};

// Every decoder's output, float and planar included, arrives as interleaved 16-bit samples equal
// to the tool's decode of the same file, no more and no less: the stream's duration says more
// than the decoder gives for MP3, Opus, Vorbis in Matroska and WMA (encoder padding), less for
// AAC (the block grows).
TEST(DecodeAudioStream, EqualsTheToolsDecode) {
  const std::string mono44k = "-f lavfi -i sine=frequency=300:sample_rate=44100:duration=3 ";
  const MediaCase cases[] = {
      {"aac_10s.mp4", kStereo48k10s + "-c:a aac", 2, 48000},
      {"aac_10s.mkv", kStereo48k10s + "-c:a aac", 2, 48000},
      {"pcm_10s.wav", kStereo48k10s + "-c:a pcm_s16le", 2, 48000},
      {"flac_s32.flac", kStereo48k10s + "-t 3 -c:a flac -sample_fmt s32", 2, 48000},
      {"opus_stereo.ogg", kStereo48k10s + "-t 3 -c:a libopus", 2, 48000},
      {"opus_stereo.mkv", kStereo48k10s + "-t 3 -c:a libopus", 2, 48000},
      {"mp3_mono_44k.mp3", mono44k + "-c:a libmp3lame", 1, 44100},
      {"mp3_stereo.mp3", kStereo48k10s + "-t 3 -c:a libmp3lame", 2, 48000},
      {"vorbis_stereo.mkv", kStereo48k10s + "-t 3 -c:a libvorbis", 2, 48000},
      {"vorbis_mono.ogg", mono44k + "-c:a libvorbis", 1, 44100},
      {"wma_stereo.wma", kStereo48k10s + "-t 3 -c:a wmav2", 2, 48000},
      {"ac3_stereo.ac3", kStereo48k10s + "-t 3 -c:a ac3", 2, 48000},
      {"alac_mono.m4a", mono44k + "-c:a alac", 1, 44100},
  };
  for (const MediaCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!vorel::testing::Makeable(c.name, c.arguments)) continue;
    ExpectToolsSamples(MediaFromArguments(c.name, c.arguments), c.channels, c.sampleRate);
  }
}

// Garbage over part of the AAC packets of an MP4: the packets the decoder refuses are skipped and
// reading goes on, as with the tool.
TEST(DecodeAudioStream, SkipsPacketsTheDecoderRefuses) {
  const std::string clean = MediaFromArguments("aac_10s.mp4", kStereo48k10s + "-c:a aac");
  const std::string damaged = vorel::testing::CacheDir() + "/aac_damaged.mp4";
  {
    std::ifstream in(clean, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 70000u);
    uint32_t seed = 12345;  // fixed, so the damage is the same on every run
    for (size_t i = 60000; i < 63000; ++i) {
      seed = seed * 1103515245u + 12345u;
      bytes[i] = static_cast<char>(seed >> 24);
    }
    std::ofstream(damaged, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ExpectToolsSamples(damaged, 2, 48000);
}

// The stream's duration counts in its own time base; the block's frame count is that duration at
// the sample rate, or the container's duration when the stream has none.
TEST(AudioStreamFrames, RescalesTheDuration) {
  struct Case {
    AVRational timeBase;
    int64_t streamDuration;
    int64_t containerDuration;
    int sampleRate;
    int64_t frames;
  };
  const Case cases[] = {
      {{1, 48000}, 480000, AV_NOPTS_VALUE, 48000, 480000},
      {{1, 1000}, 10000, AV_NOPTS_VALUE, 48000, 480000},
      {{1, 90000}, 900000, AV_NOPTS_VALUE, 44100, 441000},
      {{1, 1000}, AV_NOPTS_VALUE, 10 * AV_TIME_BASE, 48000, 480000},
      {{1, 1000}, 0, 2 * AV_TIME_BASE, 22050, 44100},
      {{1, 1000}, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 48000, 0},
      {{1, 1000}, 10000, AV_NOPTS_VALUE, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.timeBase.num << "/" << c.timeBase.den << " " << c.streamDuration);
    AVFormatContext* format = avformat_alloc_context();
    ASSERT_NE(format, nullptr);
    AVStream* stream = avformat_new_stream(format, nullptr);
    ASSERT_NE(stream, nullptr);
    stream->time_base = c.timeBase;
    stream->duration = c.streamDuration;
    format->duration = c.containerDuration;
    EXPECT_EQ(AudioStreamFrames(format, stream, c.sampleRate), c.frames);
    avformat_free_context(format);
  }
}

}  // namespace
