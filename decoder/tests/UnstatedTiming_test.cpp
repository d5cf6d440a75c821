// Streams that state no frame rate, carry no timestamps in some packets or in all (raw elementary
// streams), or whose timestamps start again (recordings joined): by time and by picture, frame n
// is the ffmpeg tool's n-th picture, in order, at random (seed printed) and backwards, with
// decode-ahead off and on, and the rate is the pictures' own.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "decoder/tests/DecoderTestSupport.h"

namespace {

struct TimingCase {
  Media media;
  AvFrameNumbering numbering;
  float rate;  // GetFrameRate's answer
};

void PrintTo(const TimingCase& c, std::ostream* os) {
  *os << vorel::testing::MediaName(c.media) << (c.numbering == AvFrameNumbering::ByPicture ? " by picture" : " by time");
}

const TimingCase kCases[] = {
    {Media::kNoRateAsf, AvFrameNumbering::ByTime, 1.0f},       {Media::kNoRateAsf, AvFrameNumbering::ByPicture, 1.0f},
    {Media::kMpeg2BframesPs, AvFrameNumbering::ByTime, 25.0f}, {Media::kMpeg2BframesPs, AvFrameNumbering::ByPicture, 25.0f},
    {Media::kRawH264, AvFrameNumbering::ByTime, 25.0f},        {Media::kRawH264, AvFrameNumbering::ByPicture, 25.0f},
    {Media::kRawHevc, AvFrameNumbering::ByTime, 25.0f},        {Media::kRawHevc, AvFrameNumbering::ByPicture, 25.0f},
    {Media::kRawM4v, AvFrameNumbering::ByTime, 25.0f},         {Media::kRawM4v, AvFrameNumbering::ByPicture, 25.0f},
    {Media::kRawM2v, AvFrameNumbering::ByTime, 25.0f},         {Media::kRawM2v, AvFrameNumbering::ByPicture, 25.0f},
    // Two recordings joined, whose timestamps restart at 0: by picture in file order.
    {Media::kJoinedMkv, AvFrameNumbering::ByPicture, 25.0f},
};

enum class Delivery { kDirect, kDecodeAhead };

class UnstatedTiming : public testing::TestWithParam<std::tuple<TimingCase, Delivery>> {
 protected:
  void SetUp() override {
    const TimingCase& c = std::get<0>(GetParam());
    VOREL_SKIP_WITHOUT_ENCODERS(c.media);
    ASSERT_EQ(m_decoder.SetFrameNumbering(static_cast<int>(c.numbering)), S_OK);
    ASSERT_EQ(m_decoder.Open(vorel::testing::MediaPath(c.media).c_str()), S_OK);
    m_reference = &ReferenceHashes(c.media, false);
    ASSERT_FALSE(m_reference->empty());
    if (std::get<1>(GetParam()) == Delivery::kDecodeAhead) StartDecodingAhead(m_decoder, 8);
  }

  void ExpectFrame(int n) { ExpectReferenceFrame(m_decoder, *m_reference, n); }

  int Count() const { return static_cast<int>(m_reference->size()); }

  TestDecoder m_decoder;
  const std::vector<std::string>* m_reference = nullptr;
};

TEST_P(UnstatedTiming, CountAndRateAreThePictures) {
  float rate = 0.0f;
  ASSERT_EQ(m_decoder.GetFrameRate(&rate), S_OK);
  EXPECT_FLOAT_EQ(rate, std::get<0>(GetParam()).rate);
  int count = 0;
  ASSERT_EQ(m_decoder.GetFrameCount(&count), S_OK);
  EXPECT_EQ(count, Count());
  HRESULT status = S_OK;
  FetchMd5(m_decoder, Count(), &status);
  EXPECT_EQ(status, E_FAIL);
}

TEST_P(UnstatedTiming, InOrderWithoutRepositioning) { ExpectInOrderWithoutRepositioning(m_decoder, *m_reference); }

TEST_P(UnstatedTiming, RandomThenBackwards) {
  ExpectRandomFrames(m_decoder, *m_reference, 20261227, 30);
  for (int n = Count() - 1; n >= 0; --n) ExpectFrame(n);
}

std::string TimingCaseName(const testing::TestParamInfo<UnstatedTiming::ParamType>& info) {
  const TimingCase& c = std::get<0>(info.param);
  return std::string(vorel::testing::MediaName(c.media)) +
         (c.numbering == AvFrameNumbering::ByPicture ? "_by_picture" : "_by_time") +
         (std::get<1>(info.param) == Delivery::kDecodeAhead ? "_decode_ahead" : "");
}

INSTANTIATE_TEST_SUITE_P(Files, UnstatedTiming,
                         testing::Combine(testing::ValuesIn(kCases), testing::Values(Delivery::kDirect, Delivery::kDecodeAhead)),
                         TimingCaseName);

}  // namespace
