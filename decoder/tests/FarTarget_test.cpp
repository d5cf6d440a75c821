// Targets far ahead in containers whose index does not place them (MPEG-TS keeps none, Matroska
// loads its Cues at the first seek): the walker repositions by time instead of decoding every
// picture in between, and a near target is still read on to. Exact either way.
#include <gtest/gtest.h>

#include "decoder/tests/DecoderTestSupport.h"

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

}  // namespace
