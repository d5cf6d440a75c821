// Damaged MP4 files numbered by picture (random bytes near the end and in the middle, a file cut
// short, a packet the decoder refuses): the count is the pictures that decode, frame n is the
// n-th picture the ffmpeg tool decodes, the last one included, in order and at random, with
// decode-ahead off and on (concealed pictures at random by status only).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "decoder/tests/DecoderTestSupport.h"
#include "protocol/AvProtocol.h"
#include "testing/EditedMedia.h"

namespace {

using vorel::testing::Damage;

class DamagedFiles : public testing::TestWithParam<std::tuple<Damage, Delivery>> {
 protected:
  void SetUp() override {
    VOREL_SKIP_WITHOUT_ENCODERS(Media::kH264Mp4);
    const std::string path = vorel::testing::DamagedCopy(Media::kH264Mp4, std::get<0>(GetParam()));
    m_reference = vorel::testing::ReferenceFrameMd5(path, false);
    // The index lists 100 pictures (90 where the file is cut); the damage loses some of them.
    ASSERT_GT(m_reference.size(), 80u);
    ASSERT_LT(m_reference.size(), std::get<0>(GetParam()) == Damage::kCutShort ? 90u : 100u);
    ASSERT_EQ(m_decoder.SetFrameNumbering(static_cast<int>(AvFrameNumbering::ByPicture)), S_OK);
    ASSERT_EQ(m_decoder.Open(path.c_str()), S_OK);
    ASSERT_EQ(m_decoder.GetFrameCount(&m_count), S_OK);
    ASSERT_EQ(m_count, static_cast<int>(m_reference.size())) << "the count is the pictures that decode";
    ASSERT_NO_FATAL_FAILURE(StartDelivery(m_decoder, std::get<1>(GetParam())));
  }

  TestDecoder m_decoder;
  std::vector<std::string> m_reference;
  int m_count = 0;
};

TEST_P(DamagedFiles, LastFrameThenEveryFrameInOrder) {
  ExpectReferenceFrame(m_decoder, m_reference, m_count - 1);
  for (int n = 0; n < m_count; ++n) ExpectReferenceFrame(m_decoder, m_reference, n);
}

// Random bytes in the middle of a packet leave a picture that the decoder conceals, and the
// pictures after it up to the next key frame (50) are decoded from it: what concealment makes of
// them depends on the decoding path (the ffmpeg tool's own differ with its thread count), so random
// access checks them by status only.
TEST_P(DamagedFiles, RandomFrames) {
  if (std::get<0>(GetParam()) != Damage::kNoiseInMiddle) {
    ExpectRandomFrames(m_decoder, m_reference, 20261219, 40);
    return;
  }
  std::mt19937 random(20261219);
  std::uniform_int_distribution<int> pick(0, m_count - 1);
  for (int i = 0; i < 40; ++i) {
    const int n = pick(random);
    HRESULT status = E_FAIL;
    const std::string md5 = FetchMd5(m_decoder, n, &status);
    ASSERT_GE(status, 0) << "frame " << n;
    if (n <= 50 || n >= 74) {
      EXPECT_EQ(md5, m_reference[n]) << "frame " << n;
    }
  }
}

std::string DamageCaseName(const testing::TestParamInfo<DamagedFiles::ParamType>& info) {
  return std::string(vorel::testing::DamageName(std::get<0>(info.param))) + DeliveryName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(ByPicture, DamagedFiles,
                         testing::Combine(testing::Values(Damage::kNoiseNearEnd, Damage::kNoiseInMiddle,
                                                          Damage::kCutShort, Damage::kRefusedPacket),
                                          testing::Values(Delivery::kDirect, Delivery::kDecodeAhead)),
                         DamageCaseName);

}  // namespace
