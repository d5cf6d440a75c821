// Exact frames: Fetch(n) gives the n-th picture of the reference decode, for every test file,
// in order, at random, at random and on from there, and backwards, with decode-ahead off and on;
// and the frame bookkeeping around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <tuple>

#include "decoder/tests/DecoderTestSupport.h"

namespace {

// Every check holds whether Fetch decodes the frame itself or takes it from the ring that the
// decode-ahead worker fills (8 buffers, started at Open), with one scaler and decoder thread or many.
class ExactFrames : public testing::TestWithParam<std::tuple<VideoCase, Delivery, ThreadSetting>> {
 protected:
  void SetUp() override {
    const VideoCase& video = std::get<0>(GetParam());
    VOREL_SKIP_WITHOUT_ENCODERS(video.media);
    VOREL_SKIP_WITHOUT_DECODER(video);
    ApplyThreads(m_decoder, std::get<2>(GetParam()));
    ASSERT_EQ(m_decoder.Open(vorel::testing::MediaPath(video.media).c_str()), S_OK);
    m_reference = &ReferenceHashes(video.media, video.alpha, video.decoder);
    ASSERT_FALSE(m_reference->empty());
    ASSERT_NO_FATAL_FAILURE(StartDelivery(m_decoder, std::get<1>(GetParam())));
  }

  void ExpectFrame(int n) { ExpectReferenceFrame(m_decoder, *m_reference, n); }

  int Count() const { return static_cast<int>(m_reference->size()); }

  TestDecoder m_decoder;
  const std::vector<std::string>* m_reference = nullptr;
};

TEST_P(ExactFrames, InOrderWithoutRepositioning) { ExpectInOrderWithoutRepositioning(m_decoder, *m_reference); }

TEST_P(ExactFrames, Random) { ExpectRandomFrames(m_decoder, *m_reference, 20261218, 30); }

// A random frame, then the three after it, as a host that seeks and plays on: the walk to the
// first leaves the decoder where the next ones are decoded on, without repositioning.
TEST_P(ExactFrames, RandomThenOnward) {
  const unsigned seed = 20261219;
  std::printf("random frames with seed %u\n", seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pick(0, std::max(0, Count() - 4));
  const bool direct = std::get<1>(GetParam()) == Delivery::kDirect;
  for (int i = 0; i < 10; ++i) {
    const int n = pick(random);
    ExpectFrame(n);
    const int repositions = m_decoder.RepositionCount();
    for (int k = n + 1; k <= n + 3 && k < Count(); ++k) ExpectFrame(k);
    if (direct) {
      EXPECT_EQ(m_decoder.RepositionCount(), repositions) << "after frame " << n;
    }
  }
}

// The last 60 frames backwards: several key frames apart in every file.
TEST_P(ExactFrames, Backwards) {
  for (int n = Count() - 1; n >= 0 && n >= Count() - 60; --n) ExpectFrame(n);
}

// Past the end fails and keeps the frame index. With decode-ahead the worker moves the index on
// as it decodes after the frame fetched, so there only the failure and the frames are checked.
TEST_P(ExactFrames, PastTheEndKeepsTheFrameIndex) {
  const bool direct = std::get<1>(GetParam()) == Delivery::kDirect;
  ExpectFrame(Count() - 1);
  int index = 0;
  HRESULT status = S_OK;
  FetchMd5(m_decoder, Count(), &status);
  EXPECT_EQ(status, E_FAIL);
  m_decoder.GetFrameIndex(&index);
  if (direct) {
    EXPECT_EQ(index, Count() - 1);
  }
  // And from far behind, decoding forward to the end.
  ExpectFrame(1);
  FetchMd5(m_decoder, Count() + 5, &status);
  EXPECT_EQ(status, E_FAIL);
  m_decoder.GetFrameIndex(&index);
  if (direct) {
    EXPECT_EQ(index, 1);
  }
  ExpectFrame(std::min(Count() - 1, 2));
}

std::string ExactCaseName(const testing::TestParamInfo<ExactFrames::ParamType>& info) {
  return std::string(vorel::testing::MediaName(std::get<0>(info.param).media)) +
         DeliveryName(std::get<1>(info.param)) + ThreadsName(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Files, ExactFrames,
                         testing::Combine(testing::Values(VideoCase{Media::kH264Mp4, false}, VideoCase{Media::kH264Mkv, false},
                                                          VideoCase{Media::kH264Ts, false}, VideoCase{Media::kOpenGopHevc, false},
                                                          VideoCase{Media::kOpenGopH264, false}, VideoCase{Media::kMpeg4Avi, false},
                                                          VideoCase{Media::kAlphaMov, true}, VideoCase{Media::kAlphaPngMkv, true},
                                                          VideoCase{Media::kMkv2997, false}, VideoCase{Media::kSmall101x10, false},
                                                          VideoCase{Media::kMpeg2Ts, false}),
                                          testing::Values(Delivery::kDirect, Delivery::kDecodeAhead),
                                          testing::ValuesIn(ThreadSettings())),
                         ExactCaseName);

// Streams that change within: VP8 and VP9 with alpha beside their pictures, decoded by libvpx's
// decoders into BGRA as the tool's libvpx decode gives them, and a stream whose pictures change
// size, scaled to the first picture's size as the tool scales them.
INSTANTIATE_TEST_SUITE_P(ChangingStreams, ExactFrames,
                         testing::Combine(testing::Values(VideoCase{Media::kVp9AlphaWebm, true, "libvpx-vp9"},
                                                          VideoCase{Media::kVp8AlphaWebm, true, "libvpx"},
                                                          VideoCase{Media::kSizeChangeTs, false}),
                                          testing::Values(Delivery::kDirect, Delivery::kDecodeAhead),
                                          testing::ValuesIn(ThreadSettings())),
                         ExactCaseName);

class FrameBookkeeping : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(m_decoder.Open(vorel::testing::MediaPath(Media::kH264Mp4).c_str()), S_OK); }
  TestDecoder m_decoder;
};

TEST_F(FrameBookkeeping, NegativeFramesAreFrameZero) {
  const std::string& first = ReferenceHashes(Media::kH264Mp4, false)[0];
  for (int n : {-1, -7, 0, -1}) {
    SCOPED_TRACE(n);
    HRESULT status = E_FAIL;
    EXPECT_EQ(FetchMd5(m_decoder, n, &status), first);
    EXPECT_GE(status, 0);
  }
}

TEST_F(FrameBookkeeping, CurrentFrameReadsNothing) {
  ASSERT_EQ(m_decoder.DecodeFrame(10), S_OK);
  int before = 0;
  ASSERT_EQ(m_decoder.GetTimestamp(&before), S_OK);
  EXPECT_EQ(m_decoder.DecodeFrame(10), S_FALSE);
  int after = 0;
  ASSERT_EQ(m_decoder.GetTimestamp(&after), S_OK);
  EXPECT_EQ(after, before);
  void* pixels = nullptr;
  EXPECT_EQ(m_decoder.Fetch(10, &pixels), S_FALSE);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(vorel::testing::PictureMd5(pixels, 320, 240, 3), ReferenceHashes(Media::kH264Mp4, false)[10]);
  EXPECT_EQ(m_decoder.ReleaseFrame(), S_OK);
  EXPECT_EQ(m_decoder.DecodeInto(nullptr), E_INVALIDARG);
}

// Seek positions the decoder without converting or moving the frame index; the frame it named
// is then delivered without another repositioning.
TEST_F(FrameBookkeeping, SeekThenFetch) {
  ASSERT_EQ(m_decoder.DecodeFrame(50), S_OK);
  ASSERT_EQ(m_decoder.Seek(20), S_OK);
  int index = 0;
  m_decoder.GetFrameIndex(&index);
  EXPECT_EQ(index, 50);
  const int repositions = m_decoder.RepositionCount();
  EXPECT_EQ(FetchMd5(m_decoder, 20), ReferenceHashes(Media::kH264Mp4, false)[20]);
  EXPECT_EQ(m_decoder.RepositionCount(), repositions);
  EXPECT_EQ(m_decoder.Seek(1000), E_FAIL);
}

}  // namespace
