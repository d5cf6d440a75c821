// Targets far ahead in containers whose index does not place them (MPEG-TS keeps none, Matroska
// loads its Cues at the first seek): the walker repositions by time instead of decoding every
// picture in between, and a near target is still read on to. Exact either way.
#include <gtest/gtest.h>

#include <utility>

#include "decoder/tests/DecoderTestSupport.h"
#include "testing/AudioMedia.h"

namespace {

class FarTarget : public testing::TestWithParam<Media> {};

TEST_P(FarTarget, FarRepositionsNearReadsOn) {
  VOREL_SKIP_WITHOUT_ENCODERS(GetParam());
  const std::vector<std::string>& reference = ReferenceHashes(GetParam(), false);
  TestDecoder decoder;
  ASSERT_EQ(decoder.Open(vorel::testing::MediaPath(GetParam()).c_str()), S_OK);
  ASSERT_GE(reference.size(), 100u);
  EXPECT_EQ(FetchMd5(decoder, 0), reference[0]);
  // 3.6 s ahead: more than the two seconds read on to.
  int repositions = decoder.RepositionCount();
  EXPECT_EQ(FetchMd5(decoder, 90), reference[90]);
  EXPECT_GT(decoder.RepositionCount(), repositions);
  // Back, then 0.76 s ahead within a GOP of 25 (and of 12 frames in MPEG-2, no index): read on.
  EXPECT_EQ(FetchMd5(decoder, 26), reference[26]);
  repositions = decoder.RepositionCount();
  EXPECT_EQ(FetchMd5(decoder, 45), reference[45]);
  EXPECT_EQ(decoder.RepositionCount(), repositions);
}

INSTANTIATE_TEST_SUITE_P(Files, FarTarget, testing::Values(Media::kH264Mkv, Media::kH264Ts, Media::kMpeg2Ts),
                         [](const testing::TestParamInfo<Media>& info) { return std::string(vorel::testing::MediaName(info.param)); });

// A minute at 10 fps with a key frame every 10 s, in containers without an index. The first far
// fetch, before the walker has seen a key frame interval, finds the key packet before the target
// by reading packets, and decodes once from there: two repositions (the read's landing and the
// one on the key packet), and exact. A far target behind is found alike.
TEST(FarTargetWithoutIndex, FirstFarFetchFindsTheKeyFrameBeforeIt) {
  const std::string source = "-f lavfi -i testsrc2=size=64x64:rate=10:duration=60 -g 100 ";
  // File name and encoder.
  const std::pair<const char*, const char*> files[] = {
      {"far_h264.ts", "-c:v libx264 -preset ultrafast -bf 2 -x264-params scenecut=0 -pix_fmt yuv420p"},
      {"far_hevc.ts", "-c:v libx265 -x265-params log-level=error:scenecut=0 -pix_fmt yuv420p"},
      {"far_mpeg2.ts", "-c:v mpeg2video -bf 2"},
      {"far_mpeg2.mpg", "-c:v mpeg2video -bf 2"},
  };
  for (const auto& [name, encoder] : files) {
    SCOPED_TRACE(name);
    const std::string arguments = source + encoder;
    if (!vorel::testing::Makeable(name, arguments)) continue;
    const std::string path = vorel::testing::MediaFromArguments(name, arguments);
    const std::vector<std::string> reference = vorel::testing::ReferenceFrameMd5(path, false);
    ASSERT_EQ(reference.size(), 600u);
    TestDecoder decoder;
    ASSERT_EQ(decoder.Open(path.c_str()), S_OK);
    for (const int n : {473, 128}) {
      const int repositions = decoder.RepositionCount();
      ExpectReferenceFrame(decoder, reference, n);
      EXPECT_LE(decoder.RepositionCount() - repositions, 2) << "frame " << n;
    }
  }
}

}  // namespace
