// Audio by windows (SeekAudio 28, ReadAudioWindow 29) over the real pipe: any run of sample
// frames, sample for sample the tool's decode of the whole stream at every edge.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "service/tests/ServiceHost.h"
#include "testing/AudioMedia.h"
#include "testing/MediaFiles.h"

using service::tests::Reply;
using service::tests::ServiceHost;

namespace {

constexpr uint32_t kSeekAudio = 28;
constexpr uint32_t kReadAudioWindow = 29;

struct Window {
  Reply reply;
  std::vector<uint32_t> header;  // the eight fields
  std::vector<char> samples;
};

Window ReadWindow(ServiceHost& host, ISharedMemory& region, int32_t frames) {
  Window window;
  window.reply = host.Send(kReadAudioWindow, static_cast<uint32_t>(frames));
  EXPECT_EQ(window.reply.length, 8u);
  if (window.reply.status < 0) return window;
  window.header.resize(8);
  EXPECT_EQ(region.Read(window.header.data(), 32), S_OK);
  std::vector<char> block(32 + size_t{window.header[1]} * window.header[2] * 2);
  EXPECT_EQ(region.Read(block.data(), static_cast<uint32_t>(block.size())), S_OK);
  window.samples.assign(block.begin() + 32, block.end());
  return window;
}

// The reference's sample frames first .. first + count - 1 (fewer at its end), of 2 channels.
std::vector<char> Slice(const std::vector<char>& reference, size_t first, size_t count) {
  const size_t frames = reference.size() / 4;
  if (first >= frames) return {};
  const size_t end = std::min(frames, first + count);
  return std::vector<char>(reference.begin() + first * 4, reference.begin() + end * 4);
}

class AudioWindows : public ::testing::Test {
 protected:
  // The last file's mapping goes first: on Windows a region's name lives while a view of it does,
  // and the service's next region would find the old one.
  void Open(const std::string& path) {
    (void)m_region.Release();
    ASSERT_GE(m_host.Open(path).status, 0);
    ASSERT_TRUE(m_host.MapRegion(&m_region));
  }
  ServiceHost m_host;
  ISharedMemory m_region;
};

// Windows read one after the other join to the whole stream, the last one short, then the end
// is a status of its own; windows placed anywhere by SeekAudio (the first frames, across packet
// edges, backwards, random ones with the seed printed, the very end, past the end) are the same
// frames of the tool's decode.
TEST_F(AudioWindows, EveryWindowIsTheToolsDecode) {
  const std::vector<std::string> paths = vorel::testing::AudioWindowMedia();
  ASSERT_GE(paths.size(), 3u);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Open(path);
    const std::vector<char> reference = vorel::testing::ReferenceS16(path);
    const size_t total = reference.size() / 4;
    ASSERT_GT(total, 400000u);

    std::vector<char> joined;
    for (;;) {
      const Window window = ReadWindow(m_host, m_region, 100000);
      if (window.reply.status == kStatusAudioEnd) {
        EXPECT_EQ(window.reply.value, 0u);
        break;
      }
      ASSERT_EQ(window.reply.status, S_OK);
      EXPECT_EQ(window.header[0], 32u);
      EXPECT_EQ(window.header[2], 2u);
      EXPECT_EQ(window.header[4], 48000u);
      EXPECT_EQ(window.header[6], joined.size() / 4);
      EXPECT_GT(window.header[7], 0u);  // the stated length
      EXPECT_EQ(window.reply.value, window.header[1]);
      EXPECT_EQ(window.header[1], std::min<size_t>(100000, total - joined.size() / 4));
      joined.insert(joined.end(), window.samples.begin(), window.samples.end());
    }
    ASSERT_EQ(joined.size(), reference.size());
    EXPECT_EQ(vorel::testing::SamplesOffTheReference(joined.data(), reference), 0u);

    struct Placed {
      size_t first;
      size_t count;
    };
    std::vector<Placed> windows = {{0, 1},       {1151, 3},      {1000, 5000},  {300000, 4096}, {20000, 960},
                                   {5, 100},     {total - 1, 1}, {total - 1000, 5000}, {total, 10}, {total + 48000, 10}};
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    for (int i = 0; i < 6; ++i) {
      windows.push_back({std::uniform_int_distribution<size_t>(0, total - 1)(random),
                         std::uniform_int_distribution<size_t>(1, 30000)(random)});
    }
    SCOPED_TRACE("random windows of seed " + std::to_string(seed));
    for (const Placed& placed : windows) {
      SCOPED_TRACE("window at " + std::to_string(placed.first) + " of " + std::to_string(placed.count));
      ASSERT_EQ(m_host.Send(kSeekAudio, static_cast<uint32_t>(placed.first)).status, S_OK);
      const Window window = ReadWindow(m_host, m_region, static_cast<int32_t>(placed.count));
      const std::vector<char> expected = Slice(reference, placed.first, placed.count);
      if (expected.empty()) {
        EXPECT_EQ(window.reply.status, kStatusAudioEnd);
        EXPECT_EQ(window.reply.value, 0u);
        continue;
      }
      ASSERT_EQ(window.reply.status, S_OK);
      EXPECT_EQ(window.header[6], placed.first);
      ASSERT_EQ(window.samples.size(), expected.size());
      EXPECT_EQ(vorel::testing::SamplesOffTheReference(window.samples.data(), expected), 0u);
    }
  }
}

// 47 minutes of 8 channels (silence in FLAC, 4 MB): 135,360,000 sample frames, 2.17 GB of samples,
// more than the whole block holds; its windows reach the last frame.
TEST_F(AudioWindows, ReachTheEndOfAStreamLongerThanABlock) {
  const std::string path = vorel::testing::MediaFromArguments(
      "silence_8ch_47min.flac", "-f lavfi -i anullsrc=r=48000:cl=7.1 -t 2820 -c:a flac -compression_level 0");
  constexpr uint32_t kFrames = 135360000;
  Open(path);
  EXPECT_EQ(m_host.Send(15u).status, E_AUDIO_TOO_LARGE);
  // Past the end before the end is known: the seek there fails, the landings back off to the end
  // (decoding from the beginning instead would take seconds).
  ASSERT_EQ(m_host.Send(kSeekAudio, kFrames + 48000 * 600).status, S_OK);
  EXPECT_EQ(ReadWindow(m_host, m_region, 5000).reply.status, kStatusAudioEnd);
  ASSERT_EQ(m_host.Send(kSeekAudio, kFrames - 1000).status, S_OK);
  const Window last = ReadWindow(m_host, m_region, 5000);
  ASSERT_EQ(last.reply.status, S_OK);
  EXPECT_EQ(last.header, (std::vector<uint32_t>{32, 1000, 8, 16, 48000, 1, kFrames - 1000, kFrames}));
  EXPECT_EQ(last.samples, std::vector<char>(1000 * 8 * 2, 0));
  EXPECT_EQ(ReadWindow(m_host, m_region, 5000).reply.status, kStatusAudioEnd);
}

// A window holds no more than the region: the reply says how many frames it holds. Frames below
// 1 are refused; without audio, or before any file, both commands answer E_POINTER.
TEST_F(AudioWindows, RoomAndRefusals) {
  const std::vector<std::string> paths = vorel::testing::AudioWindowMedia();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(m_host.Send(kSeekAudio, 0).status, E_POINTER);
  EXPECT_EQ(m_host.Send(kReadAudioWindow, 10).status, E_POINTER);
  Open(paths.front());
  const Window whole = ReadWindow(m_host, m_region, INT32_MAX);
  ASSERT_EQ(whole.reply.status, S_OK);
  EXPECT_EQ(whole.reply.value, (kAudioChunkBytes - 32) / 4);
  for (uint32_t frames : {0u, 0x80000000u}) {
    const Reply reply = m_host.Send(kReadAudioWindow, frames);
    EXPECT_EQ(reply.length, 8u);
    EXPECT_EQ(reply.status, E_INVALIDARG);
  }
  (void)m_region.Release();
  ASSERT_EQ(m_host.Open(vorel::testing::MediaPath(vorel::testing::Media::kH264Mp4)).status, S_OK);
  EXPECT_EQ(m_host.Send(kSeekAudio, 0).status, E_POINTER);
  const Reply none = m_host.Send(kReadAudioWindow, 10);
  EXPECT_EQ(none.length, 8u);
  EXPECT_EQ(none.status, E_POINTER);
  EXPECT_TRUE(m_host.NothingMoreWasReplied());
}

}  // namespace
