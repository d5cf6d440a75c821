// Which stream is the video: never cover art (an attached picture), and the first video stream
// that can be laid out when an earlier one has no size or pixel format.
#include <gtest/gtest.h>

#include <string>

#include "decoder/audio/AudioBlockWriter.h"
#include "decoder/tests/DecoderTestSupport.h"
#include "testing/AudioMedia.h"

namespace {

using vorel::testing::MediaPath;

// Every getter of the video stream answers E_POINTER and leaves its value alone.
void ExpectNoVideo(FfInProc& decoder) {
  int value = 7;
  float rate = 7;
  EXPECT_EQ(decoder.GetWidth(&value), E_POINTER);
  EXPECT_EQ(decoder.GetHeight(&value), E_POINTER);
  EXPECT_EQ(decoder.GetBitsPerPixel(&value), E_POINTER);
  EXPECT_EQ(decoder.GetFrameCount(&value), E_POINTER);
  EXPECT_EQ(decoder.GetCodecTag(&value), E_POINTER);
  EXPECT_EQ(decoder.GetFrameRate(&rate), E_POINTER);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(rate, 7);
  void* pixels = nullptr;
  EXPECT_LT(decoder.Fetch(0, &pixels), 0);
  decoder.ReleaseFrame();
}

TEST(StreamChoice, CoverArtIsNoVideo) {
  for (Media media : {Media::kCoverArtMp3, Media::kCoverArtM4a}) {
    if (!vorel::testing::Makeable(media)) continue;
    const std::string path = MediaPath(media);
    SCOPED_TRACE(path);
    TestDecoder decoder;
    ASSERT_EQ(decoder.Open(path.c_str()), S_FALSE);  // an audio file
    ExpectNoVideo(decoder);
    int value = 0;
    ASSERT_EQ(decoder.GetChannels(&value), S_OK);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(decoder.GetSampleRate(&value), S_OK);
    EXPECT_EQ(value, 44100);
    VARIANT variant{};
    ASSERT_EQ(decoder.ReadAudio(&variant), S_OK);
    PageBlock block(variant.byref);
  }
}

TEST(StreamChoice, TakesTheFirstVideoStreamThatHasASize) {
  VOREL_SKIP_WITHOUT_ENCODERS(Media::kFirstVideoNoParameters);
  const std::string path = MediaPath(Media::kFirstVideoNoParameters);
  const std::vector<std::string> reference = vorel::testing::ReferenceFrameMd5(path, false, "0:v:1");
  ASSERT_EQ(reference.size(), 50u);
  TestDecoder decoder;
  ASSERT_EQ(decoder.Open(path.c_str()), S_OK);
  int value = 0;
  ASSERT_EQ(decoder.GetWidth(&value), S_OK);
  EXPECT_EQ(value, 160);
  ASSERT_EQ(decoder.GetHeight(&value), S_OK);
  EXPECT_EQ(value, 120);
  ASSERT_EQ(decoder.GetFrameCount(&value), S_OK);
  EXPECT_EQ(value, 50);
  for (int n = 0; n < 50; ++n) EXPECT_EQ(FetchMd5(decoder, n), reference[n]) << "frame " << n;
}

// A file whose only video stream cannot be laid out is refused, audio or not, and its getters
// say there is no video rather than a width of 0.
TEST(StreamChoice, RefusesAFileWhoseOnlyVideoHasNoSize) {
  const std::string arguments =
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -f lavfi -i sine=duration=1 -map 0:v -map 1:a "
      "-c:v libx264 -preset veryfast -pix_fmt yuv420p -bsf:v noise=dropamount=1 -c:a aac";
  VOREL_SKIP_WITHOUT_ENCODERS(arguments);
  const std::string path = vorel::testing::MediaFromArguments("video_without_parameters.ts", arguments);
  TestDecoder decoder;
  EXPECT_EQ(decoder.Open(path.c_str()), E_FAIL);
  ExpectNoVideo(decoder);
}

}  // namespace
