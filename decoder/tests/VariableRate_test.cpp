// Variable-rate files. By time, frame n is the picture on screen at start + n frame durations:
// the last picture whose timestamp is at or before that time, within half a frame. The oracle is
// the ffmpeg tool's own list of pictures with their timestamps; every slot below the count must
// deliver its picture, in order, at random, backwards and through decode-ahead. By picture, frame
// n is the tool's n-th picture and the count is the number of pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>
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

using ThreadedMedia = std::tuple<Media, ThreadSetting>;

std::string ThreadedName(const testing::TestParamInfo<ThreadedMedia>& info) {
  return vorel::testing::MediaName(std::get<0>(info.param)) + ThreadsName(std::get<1>(info.param));
}

class PictureOnScreen : public testing::TestWithParam<ThreadedMedia> {

 protected:
  void SetUp() override {
    const std::string path = MediaPath(Source());
    ApplyThreads(m_decoder, std::get<1>(GetParam()));
    ASSERT_EQ(m_decoder.Open(path.c_str()), S_OK);
    ASSERT_EQ(m_decoder.GetFrameCount(&m_count), S_OK);
    const auto& timeline = Timeline(Source(), m_decoder.BitsPerPixel() == 32);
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

  Media Source() const { return std::get<0>(GetParam()); }

  TestDecoder m_decoder;
  int m_count = 0;
  std::vector<std::string> m_slots;
};

// Slot after slot reads on: a slot that shows the picture before it repositions nothing.
TEST_P(PictureOnScreen, InOrderWithoutRepositioning) {
  ExpectSlot(0);
  const int repositions = m_decoder.RepositionCount();
  for (int n = 1; n < m_count; ++n) ExpectSlot(n);
  EXPECT_EQ(m_decoder.RepositionCount(), repositions);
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
                         testing::Combine(testing::Values(Media::kVfrDroppedAvi, Media::kVfrUnevenGif, Media::kVfrRateDropMp4,
                                                          Media::kVfrRateDropMkv, Media::kH264Mp4),
                                          testing::ValuesIn(ThreadSettings())),
                         ThreadedName);

// By picture: the index of one pass over the packets numbers the pictures as the tool does.
class ByPicture : public testing::TestWithParam<ThreadedMedia> {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_decoder.SetFrameNumbering(static_cast<int>(AvFrameNumbering::ByPicture)), S_OK);
    ApplyThreads(m_decoder, std::get<1>(GetParam()));
    ASSERT_EQ(m_decoder.Open(MediaPath(Source()).c_str()), S_OK);
    m_reference = &ReferenceHashes(Source(), m_decoder.BitsPerPixel() == 32);
    ASSERT_FALSE(m_reference->empty());
  }

  void ExpectPicture(int n) {
    HRESULT status = E_FAIL;
    const std::string md5 = FetchMd5(m_decoder, n, &status);
    EXPECT_GE(status, 0) << "picture " << n;
    EXPECT_EQ(md5, (*m_reference)[n]) << "picture " << n;
  }

  int Count() const { return static_cast<int>(m_reference->size()); }
  Media Source() const { return std::get<0>(GetParam()); }

  TestDecoder m_decoder;
  const std::vector<std::string>* m_reference = nullptr;
};

TEST_P(ByPicture, CountAndRate) {
  int count = 0;
  ASSERT_EQ(m_decoder.GetFrameCount(&count), S_OK);
  EXPECT_EQ(count, Count());
  // The average over the pictures: (count - 1) intervals from the first picture to the last.
  const auto& timeline = Timeline(Source(), m_decoder.BitsPerPixel() == 32);
  const double seconds = static_cast<double>(timeline.pictures.back().pts - timeline.pictures.front().pts) *
                         timeline.timeBaseNum / timeline.timeBaseDen;
  float rate = 0.0f;
  ASSERT_EQ(m_decoder.GetFrameRate(&rate), S_OK);
  EXPECT_NEAR(rate, (Count() - 1) / seconds, 1e-3);
}

TEST_P(ByPicture, InOrderWithoutRepositioning) {
  ExpectPicture(0);
  const int repositions = m_decoder.RepositionCount();
  for (int n = 1; n < Count(); ++n) ExpectPicture(n);
  EXPECT_EQ(m_decoder.RepositionCount(), repositions);
  HRESULT status = S_OK;
  FetchMd5(m_decoder, Count(), &status);
  EXPECT_EQ(status, E_FAIL);
}

TEST_P(ByPicture, RandomAndBackwards) {
  const unsigned seed = 2019;
  std::printf("random pictures with seed %u\n", seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pick(0, Count() - 1);
  for (int i = 0; i < 40; ++i) ExpectPicture(pick(random));
  for (int n = Count() - 1; n >= 0 && n >= Count() - 40; --n) ExpectPicture(n);
}

TEST_P(ByPicture, WithDecodeAhead) {
  ASSERT_EQ(m_decoder.AllocateBuffers(6), S_OK);
  ASSERT_EQ(m_decoder.StartDecodeAhead(), S_OK);
  for (int n = 0; n < Count(); ++n) ExpectPicture(n);
  std::mt19937 random(2019);
  std::uniform_int_distribution<int> pick(0, Count() - 1);
  for (int i = 0; i < 15; ++i) ExpectPicture(pick(random));
  for (int n = Count() - 1; n >= 0 && n >= Count() - 20; --n) ExpectPicture(n);
  EXPECT_EQ(m_decoder.StopDecodeAhead(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Files, ByPicture,
                         testing::Combine(testing::Values(Media::kVfrDroppedAvi, Media::kVfrUnevenGif, Media::kVfrRateDropMp4,
                                                          Media::kVfrRateDropMkv, Media::kH264Mp4, Media::kH264Ts,
                                                          Media::kOpenGopHevc, Media::kMpeg4Avi, Media::kMpegPs,
                                                          Media::kEditListMp4, Media::kStartOffsetTs, Media::kAnimatedPng,
                                                          Media::kLongAudioFlv, Media::kAlphaMov, Media::kMpeg1Ps),
                                          testing::ValuesIn(ThreadSettings())),
                         ThreadedName);

// The choice: E_INVALIDARG for a value outside the two, which leaves it as it was; it applies
// from the next Open on; a file whose pictures cannot be told apart by their timestamps is
// numbered by time and Open says so with 2.
TEST(FrameNumbering, TakesEffectAtTheNextOpenAndFallsBackWithoutTimestamps) {
  TestDecoder decoder;
  for (int value : {-1, 2, 0x7FFFFFFF}) EXPECT_EQ(decoder.SetFrameNumbering(value), E_INVALIDARG) << value;
  const std::string avi = MediaPath(Media::kVfrDroppedAvi);
  ASSERT_EQ(decoder.Open(avi.c_str()), S_OK);
  int count = 0;
  ASSERT_EQ(decoder.GetFrameCount(&count), S_OK);
  EXPECT_EQ(count, 86);  // slots at 15 fps
  ASSERT_EQ(decoder.SetFrameNumbering(static_cast<int>(AvFrameNumbering::ByPicture)), S_OK);
  ASSERT_EQ(decoder.GetFrameCount(&count), S_OK);
  EXPECT_EQ(count, 86);  // not before the next Open
  EXPECT_EQ(decoder.SetFrameNumbering(7), E_INVALIDARG);
  ASSERT_EQ(decoder.Open(avi.c_str()), S_OK);
  ASSERT_EQ(decoder.GetFrameCount(&count), S_OK);
  EXPECT_EQ(count, 26);  // pictures

  // Two recordings with B-frames joined, the second starting at the time of the first one's last
  // picture (a step back within reordering): the count stays what numbering by time gives.
  const std::string joined = MediaPath(Media::kOverlapBframesMkv);
  EXPECT_EQ(decoder.Open(joined.c_str()), kStatusNumberedByTime);
  int byTime = -1;
  ASSERT_EQ(decoder.GetFrameCount(&count), S_OK);
  float rate = 0.0f;
  EXPECT_EQ(decoder.GetFrameRate(&rate), S_OK);
  EXPECT_EQ(rate, 25.0f);
  {
    TestDecoder plain;
    ASSERT_EQ(plain.Open(joined.c_str()), S_OK);
    ASSERT_EQ(plain.GetFrameCount(&byTime), S_OK);
  }
  EXPECT_EQ(count, byTime);

  ASSERT_EQ(decoder.SetFrameNumbering(static_cast<int>(AvFrameNumbering::ByTime)), S_OK);
  EXPECT_EQ(decoder.Open(joined.c_str()), S_OK);
  ASSERT_EQ(decoder.Open(avi.c_str()), S_OK);
  ASSERT_EQ(decoder.GetFrameCount(&count), S_OK);
  EXPECT_EQ(count, 86);
}

}  // namespace
