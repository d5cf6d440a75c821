// The audio transfer (command 15) over the real pipe: the whole audio stream as one block of
// 16-bit samples with its header, chunk by chunk through the shared memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "service/tests/ServiceHost.h"
#include "testing/AudioMedia.h"
#include "testing/FrameMd5.h"
#include "testing/MediaFiles.h"
#include "testing/SanitizerBuild.h"

using service::tests::kChunkSize;
using service::tests::Reply;
using service::tests::ServiceHost;
using vorel::testing::AudioHeader;
using vorel::testing::MediaFromArguments;
using vorel::testing::ReferenceS16;
using vorel::testing::StereoTone48k;

namespace {

uint32_t HeaderField(const std::vector<char>& block, int index) {
  uint32_t value = 0;
  std::memcpy(&value, block.data() + 4 * index, 4);
  return value;
}

// A PCM WAV of exactly `frames` stereo sample frames: its block has 32 + 4 x frames bytes.
std::string ExactWav(unsigned frames) {
  return MediaFromArguments("pcm_" + std::to_string(frames) + ".wav",
                            StereoTone48k(30) + "-af atrim=end_sample=" + std::to_string(frames) + " -c:a pcm_s16le");
}

// Receives one whole block as a host does: a command per chunk, each chunk read from the start
// of the region, the block's size known from the header of the first. *commands counts them.
std::vector<char> ReceiveBlock(ServiceHost& host, ISharedMemory& region, int* commands) {
  std::vector<char> block;
  size_t total = 32;
  *commands = 0;
  while (block.size() < total) {
    const Reply reply = host.Send(15u);
    ++*commands;
    EXPECT_EQ(reply.length, 8u);
    EXPECT_EQ(reply.status, S_OK);
    EXPECT_EQ(reply.value, kChunkSize);
    if (reply.status != S_OK) return {};
    if (block.empty()) {
      std::vector<char> header(32);
      EXPECT_EQ(region.Read(header.data(), 32), S_OK);
      total = 32 + size_t{HeaderField(header, 1)} * HeaderField(header, 2) * 2;
    }
    const size_t n = std::min<size_t>(total - block.size(), kChunkSize);
    std::vector<char> chunk(n);
    EXPECT_EQ(region.Read(chunk.data(), static_cast<uint32_t>(n)), S_OK);
    block.insert(block.end(), chunk.begin(), chunk.end());
  }
  return block;
}

// The block is the header and the samples the tool decodes from the same file, sample for sample
// and in number.
void ExpectToolsBlock(const std::vector<char>& block, const std::string& path) {
  const std::vector<char> reference = ReferenceS16(path);
  ASSERT_EQ(block.size(), 32 + reference.size());
  std::vector<unsigned> header(8);
  std::memcpy(header.data(), block.data(), 32);
  EXPECT_EQ(header, AudioHeader(static_cast<unsigned>(reference.size() / 4), 2, 48000));
  EXPECT_EQ(vorel::testing::SamplesOffTheReference(block.data() + 32, reference), 0u);
}

int ChunksOf(size_t bytes) { return static_cast<int>((bytes + kChunkSize - 1) / kChunkSize); }

// AAC in MP4 and in Matroska (time base 1/1000), PCM in WAV, audio beside a 640 x 480 video (its
// frame of 921,600 bytes is smaller than a chunk) and an audio-only file: a host that joins the
// chunks has the block byte for byte; the command after the last chunk prepares a new block.
TEST(AudioTransfer, BlockEqualsTheToolsDecode) {
  const std::string tone = StereoTone48k(10);
  std::vector<std::string> paths = {
      MediaFromArguments("aac_10s.mp4", tone + "-c:a aac"),
      MediaFromArguments("aac_10s.mkv", tone + "-c:a aac"),
      MediaFromArguments("pcm_10s.wav", tone + "-c:a pcm_s16le"),
      MediaFromArguments("h264_640x480_aac.mp4", "-f lavfi -i testsrc2=size=640x480:rate=25:duration=4 " +
                                                     StereoTone48k(4) + "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest"),
      vorel::testing::MediaPath(vorel::testing::Media::kAudioOnly),
  };
  // Encoder padding that the stream's duration counts and the decoder trims: the block, and the
  // transfer the host computes from its header, end with the last decoded sample.
  for (const char* encoder : {"libmp3lame", "libopus"}) {
    const bool mp3 = std::string(encoder) == "libmp3lame";
    const std::string name = mp3 ? "mp3_stereo.mp3" : "opus_stereo.ogg";
    const std::string arguments = tone + "-t 3 -c:a " + encoder;
    if (vorel::testing::Makeable(name, arguments)) paths.push_back(MediaFromArguments(name, arguments));
  }
  ServiceHost host;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ASSERT_GE(host.Open(path).status, 0);
    ISharedMemory region;
    ASSERT_TRUE(host.MapRegion(&region));
    int commands = 0;
    const std::vector<char> block = ReceiveBlock(host, region, &commands);
    ExpectToolsBlock(block, path);
    EXPECT_EQ(commands, ChunksOf(block.size()));
    // A new block from the same source.
    const std::vector<char> again = ReceiveBlock(host, region, &commands);
    EXPECT_TRUE(again == block);
  }
}

// 2,000,000 bytes take two commands of 1,000,000; 1,000,032 bytes take two, the second copying
// only 32 bytes (the rest of the region keeps the first chunk); every reply carries 1,000,000;
// after the last chunk the block is gone and the next command starts a new one.
TEST(AudioTransfer, ChunksOfExactBlockSizes) {
  struct Case {
    unsigned frames;
    size_t bytes;
  };
  const Case cases[] = {{499992, 2000000}, {250000, 1000032}};
  ServiceHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string path = ExactWav(c.frames);
    ASSERT_EQ(host.Open(path).status, S_OK);
    ISharedMemory region;
    ASSERT_TRUE(host.MapRegion(&region));
    std::vector<char> first(kChunkSize), second(kChunkSize);
    Reply reply = host.Send(15u);
    EXPECT_EQ(reply.status, S_OK);
    EXPECT_EQ(reply.value, kChunkSize);
    ASSERT_EQ(region.Read(first.data(), kChunkSize), S_OK);
    EXPECT_EQ(HeaderField(first, 1), c.frames);
    reply = host.Send(15u);
    EXPECT_EQ(reply.status, S_OK);
    EXPECT_EQ(reply.value, kChunkSize);
    ASSERT_EQ(region.Read(second.data(), kChunkSize), S_OK);
    const size_t last = c.bytes - kChunkSize;
    if (last < kChunkSize) {
      EXPECT_TRUE(std::equal(second.begin() + last, second.end(), first.begin() + last));
    }
    std::vector<char> block(first);
    block.insert(block.end(), second.begin(), second.begin() + last);
    ExpectToolsBlock(block, path);
    // The block was released with its last chunk: this command prepares a new one.
    reply = host.Send(15u);
    EXPECT_EQ(reply.status, S_OK);
    ASSERT_EQ(region.Read(second.data(), kChunkSize), S_OK);
    EXPECT_TRUE(second == first);
  }
}

// Without an open file the transfer fails with exactly one 8-byte reply (the failure and the
// chunk size); a source without audio gives E_FAIL, again on the next command.
TEST(AudioTransfer, FailsWithoutAFileOrWithoutAudio) {
  ServiceHost host;
  Reply reply = host.Send(15u);
  EXPECT_EQ(reply.length, 8u);
  EXPECT_LT(reply.status, 0);
  EXPECT_EQ(reply.value, kChunkSize);
  EXPECT_TRUE(host.NothingMoreWasReplied());
  ASSERT_EQ(host.Open(vorel::testing::MediaPath(vorel::testing::Media::kH264Mp4)).status, S_OK);
  for (int i = 0; i < 2; ++i) {
    reply = host.Send(15u);
    EXPECT_EQ(reply.length, 8u);
    EXPECT_EQ(reply.status, E_FAIL);
    EXPECT_EQ(reply.value, kChunkSize);
  }
  EXPECT_TRUE(host.NothingMoreWasReplied());
}

// The audio comes from the start of the file whatever the video position: after every frame has
// been read, and while decode-ahead runs. The frames fetched afterwards are still exact.
TEST(AudioTransfer, WholeBlockAfterTheVideoAndDuringDecodeAhead) {
  const std::string path = vorel::testing::MediaPath(vorel::testing::Media::kH264AacMp4);
  const std::vector<std::string> frames = vorel::testing::ReferenceFrameMd5(path, false);
  ASSERT_EQ(frames.size(), 50u);
  ServiceHost host;
  ASSERT_EQ(host.Open(path).status, S_OK);
  ISharedMemory region;
  ASSERT_TRUE(host.MapRegion(&region));
  std::vector<uint8_t> picture(320 * 240 * 3);
  const auto expectFrame = [&](int n) {
    SCOPED_TRACE(n);
    ASSERT_GE(host.Send(6u, static_cast<uint32_t>(n)).status, 0);
    ASSERT_EQ(region.Read(picture.data(), static_cast<uint32_t>(picture.size())), S_OK);
    EXPECT_EQ(vorel::testing::PictureMd5(picture.data(), 320, 240, 3), frames[n]);
  };
  for (int n = 0; n < 50; ++n) ASSERT_GE(host.Send(6u, static_cast<uint32_t>(n)).status, 0);
  int commands = 0;
  ExpectToolsBlock(ReceiveBlock(host, region, &commands), path);
  for (int n : {49, 3, 30, 31}) expectFrame(n);

  ASSERT_EQ(host.Send(3u, 4).status, S_OK);
  ASSERT_EQ(host.Send(4u).status, S_OK);
  ExpectToolsBlock(ReceiveBlock(host, region, &commands), path);
  for (int n : {0, 1, 2, 40}) expectFrame(n);
  EXPECT_EQ(host.Send(5u).status, S_OK);
}

// A transfer in progress at a Close or an Open is abandoned: the next command starts the block of
// the source open then.
TEST(AudioTransfer, CloseAndOpenAbandonATransfer) {
  const std::string ten = MediaFromArguments("pcm_10s.wav", StereoTone48k(10) + "-c:a pcm_s16le");
  const std::string exact = ExactWav(250000);
  ServiceHost host;
  ASSERT_EQ(host.Open(ten).status, S_OK);
  ASSERT_EQ(host.Send(15u).status, S_OK);
  ASSERT_EQ(host.Send(2u).status, S_OK);
  ASSERT_EQ(host.Open(ten).status, S_OK);
  int commands = 0;
  {
    ISharedMemory region;
    ASSERT_TRUE(host.MapRegion(&region));
    ExpectToolsBlock(ReceiveBlock(host, region, &commands), ten);
    ASSERT_EQ(host.Send(15u).status, S_OK);  // the first chunk of a new block of `ten`
  }
  // The host lets go of the region before the next Open, as a Windows host must: there a name
  // lives as long as any handle of it, and the new region could not take it.
  ASSERT_EQ(host.Open(exact).status, S_OK);
  ISharedMemory second;
  ASSERT_TRUE(host.MapRegion(&second));
  ExpectToolsBlock(ReceiveBlock(host, second, &commands), exact);
  EXPECT_EQ(commands, 2);
}

// The block's memory goes back once its last chunk is sent (resident size, with slack for the
// allocator's own caches).
TEST(AudioTransfer, MemoryReturnsAfterTheLastChunk) {
  const std::string path = MediaFromArguments("pcm_60s.wav", StereoTone48k(60) + "-c:a pcm_s16le");
  constexpr int64_t kBlockBytes = 32 + 60 * 48000 * 4;  // 11,520,032
  ServiceHost host;
  ASSERT_EQ(host.Open(path).status, S_OK);
  ISharedMemory region;
  ASSERT_TRUE(host.MapRegion(&region));
  int commands = 0;
  ASSERT_EQ(ReceiveBlock(host, region, &commands).size(), static_cast<size_t>(kBlockBytes));  // warms up
  const int64_t before = host.ResidentBytes();
  ASSERT_GT(before, 0);
  ASSERT_EQ(host.Send(15u).status, S_OK);
  const int64_t during = host.ResidentBytes();
  for (int i = 1; i < ChunksOf(kBlockBytes); ++i) ASSERT_EQ(host.Send(15u).status, S_OK);
  const int64_t after = host.ResidentBytes();
  EXPECT_GT(during, before + kBlockBytes * 3 / 4);
  EXPECT_LT(after, during - kBlockBytes * 3 / 4);
  // AddressSanitizer keeps freed heap resident in its quarantine; without it the level is back.
  if (!vorel::testing::kAddressSanitizer) {
    EXPECT_LT(after, before + 2 * 1024 * 1024);
  }
}

// A copy of `from` at `to` in the test's scratch folder, replacing what was there.
std::string ScratchCopy(const std::string& from, const std::string& name) {
  const std::string to = vorel::testing::CacheDir() + "/" + name;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  return to;
}

// The held file's audio and frames, whatever its path names after Open: another file renamed
// over the path, or the path unlinked. A new Open of the path opens what it names then.
TEST(AudioTransfer, AudioAndFramesComeFromTheFileOpened) {
  const std::string opened = vorel::testing::MediaPath(vorel::testing::Media::kH264AacMp4);  // 50 frames
  const std::string other = MediaFromArguments(
      "other_h264_aac.mp4",
      "-f lavfi -i testsrc=size=320x240:rate=25:duration=3 -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=3 "
      "-ac 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac");
  const std::vector<std::string> frames = vorel::testing::ReferenceFrameMd5(opened, false);
  ASSERT_EQ(frames.size(), 50u);
  std::vector<uint8_t> picture(320 * 240 * 3);
  for (const bool unlink : {false, true}) {
    for (const uint32_t numbering : {0u, 1u}) {
      SCOPED_TRACE(std::string(unlink ? "unlinked" : "renamed over") + (numbering == 1 ? ", by picture" : ", by time"));
      const std::string path = ScratchCopy(opened, "held.mp4");
      const std::string replacement = ScratchCopy(other, "replacement.mp4");
      ServiceHost host;
      ASSERT_EQ(host.Send(20u, numbering).status, S_OK);
      ASSERT_EQ(host.Open(path).status, S_OK);
      const std::error_code error = vorel::testing::ReplaceOrRemove(path, unlink ? "" : replacement);
      // Windows refuses to rename or remove a file while the service holds it.
      if (error && vorel::testing::kWindows) GTEST_SKIP() << "the held file cannot be replaced: " << error.message();
      ASSERT_FALSE(error) << error.message();
      int commands = 0;
      {
        ISharedMemory region;
        ASSERT_TRUE(host.MapRegion(&region));
        ExpectToolsBlock(ReceiveBlock(host, region, &commands), opened);
        EXPECT_EQ(host.Send(13u).value, 50u);
        for (int n : {49, 0, 25}) {
          SCOPED_TRACE(n);
          ASSERT_EQ(host.Send(6u, static_cast<uint32_t>(n)).status, S_OK);
          ASSERT_EQ(region.Read(picture.data(), static_cast<uint32_t>(picture.size())), S_OK);
          EXPECT_EQ(vorel::testing::PictureMd5(picture.data(), 320, 240, 3), frames[n]);
        }
      }
      ASSERT_EQ(host.Send(2u).status, S_OK);
      if (unlink) continue;
      // Opened again, the path names the other file: its count and its audio.
      ASSERT_EQ(host.Open(path).status, S_OK);
      EXPECT_EQ(host.Send(13u).value, 75u);
      ISharedMemory again;
      ASSERT_TRUE(host.MapRegion(&again));
      ExpectToolsBlock(ReceiveBlock(host, again, &commands), other);
    }
  }
}

}  // namespace
