// Variable-rate files. By time, frame n is the picture on screen at start + n frame durations:
// the last picture whose timestamp is at or before that time, within half a frame. The oracle is
// the ffmpeg tool's own list of pictures with their timestamps; every slot below the count must
// deliver its picture, in order, at random, backwards and through decode-ahead.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "decoder/tests/DecoderTestSupport.h"

namespace {

using vorel::testing::MediaPath;

struct Rate {
  int64_t num = 0;
  int64_t den = 1;
};

Rate ProbeRate(const std::string& path) {
  Rate rate;
  long long num = 0;
  long long den = 0;
  if (std::sscanf(vorel::testing::ProbeStream(path, "v", "r_frame_rate").c_str(), "%lld/%lld", &num, &den) == 2) {
    rate = {num, den};
  }
  return rate;
}

// The picture on screen in each of `count` slots: for slot n, the last picture whose time since
// the first picture is at most (n + 1/2) frame durations, computed exactly:
// (pts - first) * tbNum / tbDen <= (2n + 1) * rateDen / (2 * rateNum).
std::vector<std::string> PicturesOnScreen(const vorel::testing::ReferenceTimeline& timeline, Rate rate, int count) {
  std::vector<std::string> slots;
  const auto& pictures = timeline.pictures;
  size_t shown = 0;
  for (int n = 0; n < count && !pictures.empty(); ++n) {
    const auto fits = [&](size_t i) {
      return (pictures[i].pts - pictures[0].pts) * timeline.timeBaseNum * rate.num * 2 <=
             (2 * static_cast<int64_t>(n) + 1) * timeline.timeBaseDen * rate.den;
    };
    while (shown + 1 < pictures.size() && fits(shown + 1)) ++shown;
    slots.push_back(pictures[shown].md5);
  }
  return slots;
}

// The reference decode of a file, made once per process.
const vorel::testing::ReferenceTimeline& Timeline(Media media, bool alpha) {
  static std::map<Media, vorel::testing::ReferenceTimeline> cache;
  auto found = cache.find(media);
  if (found == cache.end()) found = cache.emplace(media, vorel::testing::ReferencePictures(MediaPath(media), alpha)).first;
  return found->second;
}

class PictureOnScreen : public testing::TestWithParam<Media> {
 public:
  static std::string Name(const testing::TestParamInfo<Media>& info) { return vorel::testing::MediaName(info.param); }

 protected:
  void SetUp() override {
    const std::string path = MediaPath(GetParam());
    ASSERT_EQ(m_decoder.Open(path.c_str()), S_OK);
    ASSERT_EQ(m_decoder.GetFrameCount(&m_count), S_OK);
    const auto& timeline = Timeline(GetParam(), m_decoder.BitsPerPixel() == 32);
    ASSERT_GT(m_count, 0);
    const Rate rate = ProbeRate(path);
    ASSERT_GT(rate.num, 0);
    m_slots = PicturesOnScreen(timeline, rate, m_count);
    ASSERT_EQ(static_cast<int>(m_slots.size()), m_count);
  }

  void ExpectSlot(int n) {
    HRESULT status = E_FAIL;
    const std::string md5 = FetchMd5(m_decoder, n, &status);
    EXPECT_GE(status, 0) << "slot " << n << " of " << m_count;
    EXPECT_EQ(md5, m_slots[n]) << "slot " << n << " of " << m_count;
  }

  TestDecoder m_decoder;
  int m_count = 0;
  std::vector<std::string> m_slots;
};

TEST_P(PictureOnScreen, InOrder) {
  for (int n = 0; n < m_count; ++n) ExpectSlot(n);
}

TEST_P(PictureOnScreen, Random) {
  const unsigned seed = 1912;
  std::printf("random slots with seed %u\n", seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pick(0, m_count - 1);
  for (int i = 0; i < 40; ++i) ExpectSlot(pick(random));
}

TEST_P(PictureOnScreen, Backwards) {
  for (int n = m_count - 1; n >= 0; --n) ExpectSlot(n);
}

TEST_P(PictureOnScreen, InOrderWithDecodeAhead) {
  ASSERT_EQ(m_decoder.AllocateBuffers(6), S_OK);
  ASSERT_EQ(m_decoder.StartDecodeAhead(), S_OK);
  for (int n = 0; n < m_count; ++n) ExpectSlot(n);
  for (int n = m_count - 1; n >= 0 && n >= m_count - 20; --n) ExpectSlot(n);
  EXPECT_EQ(m_decoder.StopDecodeAhead(), S_OK);
}

// The slots at and after the count have no picture, also when reached from far behind.
TEST_P(PictureOnScreen, PastTheCountFails) {
  ExpectSlot(m_count - 1);
  HRESULT status = S_OK;
  FetchMd5(m_decoder, m_count, &status);
  EXPECT_EQ(status, E_FAIL);
  ExpectSlot(0);
  FetchMd5(m_decoder, m_count + 3, &status);
  EXPECT_EQ(status, E_FAIL);
  ExpectSlot(m_count - 1);
}

INSTANTIATE_TEST_SUITE_P(Files, PictureOnScreen,
                         testing::Values(Media::kVfrDroppedAvi, Media::kVfrUnevenGif, Media::kVfrRateDropMp4,
                                         Media::kVfrRateDropMkv, Media::kH264Mp4),
                         PictureOnScreen::Name);

}  // namespace
