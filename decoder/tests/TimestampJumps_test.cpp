// Streams whose timestamps jump (MPEG-TS joined byte for byte, timestamps going back; one whose
// timestamps jump forward an hour; two Matroska recordings joined, timestamps restarting at 0, with
// and without B-frames): one continuous timeline, the same for every order of access; beside them
// one such recording alone, whose timestamps only reorder, is left as it is.
// By time and by picture, frame n is the n-th picture of the file: the count is every picture,
// and every frame is exact, read in order, backwards and at random, with decode-ahead off and on.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "decoder/tests/DecoderTestSupport.h"
#include "protocol/AvProtocol.h"

namespace {

class TimestampJumps : public testing::TestWithParam<std::tuple<Media, AvFrameNumbering, Delivery>> {
 protected:
  void SetUp() override {
    const Media media = std::get<0>(GetParam());
    VOREL_SKIP_WITHOUT_ENCODERS(media);
    // The ffmpeg tool's decode of each picture once, in file order: in MPEG-TS 100 pictures, then
    // 50 others; in Matroska twice the same 50, or twice 25 with B-frames (their step back, 0.96 s,
    // is shorter than the second between the two halves of the other), and those 25 alone.
    m_reference = &ReferenceHashes(media, false);
    const size_t pictures = media == Media::kJoinedMkv           ? 100u
                            : media == Media::kJoinedBframesMkv    ? 50u
                            : media == Media::kRecordingBframesMkv ? 25u
                                                                   : 150u;
    ASSERT_EQ(m_reference->size(), pictures);
    ASSERT_EQ(m_decoder.SetFrameNumbering(static_cast<int>(std::get<1>(GetParam()))), S_OK);
    ASSERT_EQ(m_decoder.Open(vorel::testing::MediaPath(media).c_str()), S_OK);
    ASSERT_EQ(m_decoder.GetFrameCount(&m_count), S_OK);
    ASSERT_EQ(m_count, static_cast<int>(m_reference->size())) << "every picture is a frame";
    ASSERT_NO_FATAL_FAILURE(StartDelivery(m_decoder, std::get<2>(GetParam())));
  }

  TestDecoder m_decoder;
  const std::vector<std::string>* m_reference = nullptr;
  int m_count = 0;
};

TEST_P(TimestampJumps, EveryFrameInOrder) {
  for (int n = 0; n < m_count; ++n) ExpectReferenceFrame(m_decoder, *m_reference, n);
}

TEST_P(TimestampJumps, EveryFrameBackwards) {
  for (int n = m_count - 1; n >= 0; --n) ExpectReferenceFrame(m_decoder, *m_reference, n);
}

TEST_P(TimestampJumps, RandomFrames) { ExpectRandomFrames(m_decoder, *m_reference, 20261219, 40); }

std::string JumpCaseName(const testing::TestParamInfo<TimestampJumps::ParamType>& info) {
  return std::string(vorel::testing::MediaName(std::get<0>(info.param))) +
         (std::get<1>(info.param) == AvFrameNumbering::ByPicture ? "_by_picture" : "_by_time") +
         DeliveryName(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Files, TimestampJumps,
                         testing::Combine(testing::Values(Media::kJoinedTs, Media::kJumpForwardTs, Media::kJoinedMkv,
                                                          Media::kJoinedBframesMkv, Media::kRecordingBframesMkv),
                                          testing::Values(AvFrameNumbering::ByTime, AvFrameNumbering::ByPicture),
                                          testing::Values(Delivery::kDirect, Delivery::kDecodeAhead)),
                         JumpCaseName);

}  // namespace
