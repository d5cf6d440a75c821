// Streams that change within, over the real pipe of the real service: VP8 and VP9 with alpha
// beside their pictures come as BGRA frames equal to the tool's libvpx decode, and the pictures of
// a stream that changes size come at the first picture's size, equal to the tool's scaling; in
// order, at random and backwards, with decode-ahead off and on.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "decoder/support/FfmpegPtr.h"
#include "service/tests/ServiceHost.h"
#include "testing/FrameMd5.h"
#include "testing/MediaFiles.h"

using service::tests::Reply;
using service::tests::ServiceHost;
using vorel::testing::Media;
using vorel::testing::MediaPath;

namespace {

struct Case {
  Media media;
  const char* decoder;  // the reference decode's video decoder; empty: the tool's own choice
  uint32_t width;
  uint32_t height;
  uint32_t bits;
};

TEST(ChangingStreams, EveryFrameInEveryOrderThroughTheService) {
  const Case cases[] = {{Media::kVp9AlphaWebm, "libvpx-vp9", 160, 120, 32},
                        {Media::kVp8AlphaWebm, "libvpx", 176, 144, 32},
                        {Media::kSizeChangeTs, "", 320, 240, 24}};
  const unsigned seed = 20261220;
  std::printf("random frames with seed %u\n", seed);
  for (const Case& c : cases) {
    SCOPED_TRACE(vorel::testing::MediaName(c.media));
    if (!vorel::testing::Makeable(c.media)) continue;
    if (*c.decoder != '\0' && avcodec_find_decoder_by_name(c.decoder) == nullptr) {
      std::printf("skipped %s: FFmpeg has no %s decoder\n", vorel::testing::MediaName(c.media), c.decoder);
      continue;
    }
    const std::string path = MediaPath(c.media);
    const std::vector<std::string> reference = vorel::testing::ReferenceFrameMd5(path, c.bits == 32, "0:v:0", c.decoder);
    const int count = static_cast<int>(reference.size());
    ASSERT_GT(count, 20);
    // In order, ten at random, the last twenty backwards.
    std::vector<int> frames;
    for (int n = 0; n < count; ++n) frames.push_back(n);
    std::mt19937 random(seed);
    for (int i = 0; i < 10; ++i) frames.push_back(std::uniform_int_distribution<int>(0, count - 1)(random));
    for (int n = count - 1; n >= count - 20; --n) frames.push_back(n);

    for (const bool ahead : {false, true}) {
      SCOPED_TRACE(ahead ? "with decode-ahead" : "decoded by Fetch");
      ServiceHost host;
      ASSERT_EQ(host.Open(path).status, S_OK);
      EXPECT_EQ(host.Send(10u).value, c.width);
      EXPECT_EQ(host.Send(11u).value, c.height);
      EXPECT_EQ(host.Send(12u).value, c.bits);
      EXPECT_EQ(host.Send(13u).value, static_cast<uint32_t>(count));
      if (ahead) {
        ASSERT_EQ(host.Send(3u, 8).status, S_OK);
        ASSERT_EQ(host.Send(4u).status, S_OK);
      }
      ISharedMemory region;
      ASSERT_TRUE(host.MapRegion(&region));
      const int bytesPerPixel = static_cast<int>(c.bits / 8);
      const int width = static_cast<int>(c.width);
      const int height = static_cast<int>(c.height);
      std::vector<uint8_t> frame(static_cast<size_t>(vorel::testing::OutputStride(width, bytesPerPixel)) * height);
      for (const int n : frames) {
        const Reply fetched = host.Send(6u, static_cast<uint32_t>(n));
        ASSERT_GE(fetched.status, 0) << "frame " << n;
        ASSERT_EQ(region.Read(frame.data(), static_cast<uint32_t>(frame.size())), S_OK);
        EXPECT_EQ(vorel::testing::PictureMd5(frame.data(), width, height, bytesPerPixel), reference[n]) << "frame " << n;
      }
      EXPECT_EQ(region.Release(), S_OK);
      EXPECT_EQ(host.Disconnect(), 109);
    }
  }
}

}  // namespace
