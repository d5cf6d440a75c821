// Repositions that land wrong: in an AVI whose index calls every frame a key frame, each
// reposition lands on an inter frame, which the decoder refuses (VP8) or decodes from missing
// references. The walk backs off to where the pictures up to the target decode, so every frame is
// exact in every order, with decode-ahead off and on, and a request that went wrong never spoils
// the ones after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <tuple>

#include "decoder/tests/DecoderTestSupport.h"
#include "testing/EditedMedia.h"

namespace {

class WrongLanding : public testing::TestWithParam<std::tuple<Media, Delivery>> {
 protected:
  void SetUp() override {
    const Media media = std::get<0>(GetParam());
    VOREL_SKIP_WITHOUT_ENCODERS(media);
    m_reference = &ReferenceHashes(media, false);
    ASSERT_EQ(m_decoder.Open(vorel::testing::AviWithEveryFrameIndexedAsKey(media).c_str()), S_OK);
    int count = 0;
    ASSERT_EQ(m_decoder.GetFrameCount(&count), S_OK);
    ASSERT_EQ(count, static_cast<int>(m_reference->size()));
    ASSERT_NO_FATAL_FAILURE(StartDelivery(m_decoder, std::get<1>(GetParam())));
  }

  void ExpectFrame(int n) { ExpectReferenceFrame(m_decoder, *m_reference, n); }

  int Count() const { return static_cast<int>(m_reference->size()); }

  TestDecoder m_decoder;
  const std::vector<std::string>* m_reference = nullptr;
};

TEST_P(WrongLanding, RandomFramesAreExact) {
  const unsigned seed = 20261219;
  std::printf("random frames with seed %u\n", seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pick(0, Count() - 1);
  for (int i = 0; i < 20; ++i) ExpectFrame(pick(random));
}

TEST_P(WrongLanding, BackwardsThenInOrder) {
  for (int n = Count() - 1; n >= Count() - 30; --n) ExpectFrame(n);
  for (int n = 0; n < Count(); n += 7) ExpectFrame(n);
}

// Requests that fail (past the end, by Fetch and by Seek) leave every frame reachable.
TEST_P(WrongLanding, AFailedRequestSpoilsNothing) {
  ExpectFrame(Count() / 2);
  HRESULT status = S_OK;
  FetchMd5(m_decoder, Count() + 3, &status);
  EXPECT_EQ(status, E_FAIL);
  EXPECT_EQ(m_decoder.Seek(Count()), E_FAIL);
  for (int n : {0, Count() - 1, 1, Count() / 2 + 1}) ExpectFrame(n);
}

INSTANTIATE_TEST_SUITE_P(Files, WrongLanding,
                         testing::Combine(testing::Values(Media::kVp8Avi, Media::kH264Avi, Media::kMpeg4Avi),
                                          testing::Values(Delivery::kDirect, Delivery::kDecodeAhead)),
                         [](const testing::TestParamInfo<WrongLanding::ParamType>& info) {
                           return std::string(vorel::testing::MediaName(std::get<0>(info.param))) +
                                  DeliveryName(std::get<1>(info.param));
                         });

}  // namespace

// Two recordings joined byte for byte, timestamps restarting at 0 in the middle, no Cues: by
// time its frames are the first recording's, and a backward Fetch, then any frame, is exact.
TEST(JoinedRecording, BackwardThenAnyFrameIsExact) {
  VOREL_SKIP_WITHOUT_ENCODERS(Media::kJoinedMkv);
  const std::vector<std::string>& first = ReferenceHashes(Media::kRecordingMkv, false);
  for (const Delivery delivery : {Delivery::kDirect, Delivery::kDecodeAhead}) {
    SCOPED_TRACE(delivery == Delivery::kDecodeAhead ? "with decode-ahead" : "decoded by Fetch");
    TestDecoder decoder;
    ASSERT_EQ(decoder.Open(vorel::testing::MediaPath(Media::kJoinedMkv).c_str()), S_OK);
    ASSERT_NO_FATAL_FAILURE(StartDelivery(decoder, delivery));
    for (int n : {10, 5, 0, 20, 49, 3}) ExpectReferenceFrame(decoder, first, n);
  }
}
