// Frame timing: ticks per frame, exact frame duration, frame counts and frame targets.
#include "decoder/engine/FrameTiming.h"

#include <gtest/gtest.h>

namespace {

struct TimingCase {
  AVRational timeBase;
  AVRational frameRate;
  int64_t duration;
  int32_t ticks;
  int32_t count;
};

const TimingCase kCases[] = {
    {{1, 25}, {25, 1}, 250, 1, 250},
    {{1, 90000}, {25, 1}, 900000, 3600, 250},
    {{1, 30000}, {30000, 1001}, 300300, 1001, 300},
    {{1, 1000}, {30000, 1001}, 10010, 33, 300},   // Matroska at 29.97 fps: 33.37 ticks a frame
    {{1, 1000}, {30000, 1001}, 10009, 33, 300},   // the last frame's end rounded by the muxer
    {{1, 12800}, {25, 1}, 51200, 512, 100},
    {{0, 1}, {25, 1}, 777, 1, 777},                // no time base: 1 tick a frame
    {{1, 25}, {0, 1}, 777, 1, 777},                // no frame rate: 1 tick a frame
    {{1, 25}, {25, 0}, 777, 0, 777},               // a zero denominator: the duration itself
    {{1, 25}, {25, 1}, AV_NOPTS_VALUE, 1, 0},      // unknown duration
};

TEST(FrameTiming, TicksAndCounts) {
  for (const TimingCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.timeBase.num << "/" << c.timeBase.den << " at " << c.frameRate.num << "/"
                                    << c.frameRate.den << ", duration " << c.duration);
    EXPECT_EQ(frametiming::TicksPerFrame(c.timeBase, c.frameRate), c.ticks);
    EXPECT_EQ(frametiming::FrameCount(c.duration, c.timeBase, c.frameRate), c.count);
  }
}

TEST(FrameTiming, TargetsFollowTheExactDuration) {
  const AVRational ms = {1, 1000};
  const AVRational ntsc = {30000, 1001};
  // Frame n of 29.97 fps in milliseconds lies at n * 1001 / 30 rounded: frame 30 is 1001 ms,
  // which 30 whole ticks of 33 would put at 990, on frame 29.
  EXPECT_EQ(frametiming::FrameTarget(0, 30, ms, ntsc), 1001);
  EXPECT_EQ(frametiming::FrameTarget(0, 299, ms, ntsc), 9977);
  EXPECT_EQ(frametiming::FrameTarget(0, 1, ms, ntsc), 33);
  EXPECT_EQ(frametiming::FrameTarget(0, 2, ms, ntsc), 67);
  // Whole ticks give the same numbers as n * ticks.
  EXPECT_EQ(frametiming::FrameTarget(126000, 10, {1, 90000}, {25, 1}), 126000 + 36000);
  // Frame 0, negative frames and an unknown start.
  EXPECT_EQ(frametiming::FrameTarget(126000, 0, {1, 90000}, {25, 1}), 126000);
  EXPECT_EQ(frametiming::FrameTarget(126000, -5, {1, 90000}, {25, 1}), 126000);
  EXPECT_EQ(frametiming::FrameTarget(AV_NOPTS_VALUE, 2, {1, 25}, {25, 1}), 2);
  // Beyond 32 bits: no cut.
  EXPECT_EQ(frametiming::FrameTarget(0, 1000000, {1, 90000}, {25, 1}), int64_t{3600} * 1000000);
  EXPECT_EQ(frametiming::HalfFrameTicks(ms, ntsc), 16);
  // Time bases and rates read from a file can be anything: the results saturate.
  const AVRational fine = {1, 0x7FFFFFFF};
  const AVRational slow = {1, 0x7FFFFFFF};
  EXPECT_EQ(frametiming::TicksPerFrame(fine, slow), INT32_MAX);
  EXPECT_EQ(frametiming::FrameTarget(INT64_MAX - 5, 1000, fine, slow), INT64_MAX);
  EXPECT_EQ(frametiming::FrameTarget(0, 0x7FFFFFFF, fine, slow), INT64_MAX);
  EXPECT_EQ(frametiming::SaturatingAdd(INT64_MIN, -1), INT64_MIN);
  EXPECT_EQ(frametiming::HalfFrameTicks({1, 25}, {25, 1}), 0);
}

void ExpectRate(AVRational rate, AVRational expected) {
  EXPECT_EQ(rate.num, expected.num);
  EXPECT_EQ(rate.den, expected.den);
}

// The rate frames are numbered at by time: the stated one unless it is the time base's clock or
// lies below the pictures' average; the files that state a true rate keep it, variable-rate ones
// (whose stated rate lies above their average) included.
TEST(FrameTiming, ChoosesARateThatIsARate) {
  struct Case {
    const char* what;
    AVRational stated, average, timeBase;  // r_frame_rate, avg_frame_rate, time_base
    AVRational chosen;
  };
  const Case cases[] = {
      {"ASF stating no rate: its millisecond clock, nothing to average", {1000, 1}, {0, 0}, {1, 1000}, {0, 1}},
      {"a clock rate beside an average", {1000, 1}, {1, 1}, {1, 1000}, {1, 1}},
      {"a cut MPEG-TS of 29.97 fps guessed at 359/12", {359, 12}, {30000, 1001}, {1, 90000}, {30000, 1001}},
      {"no stated rate", {0, 0}, {24, 1}, {1, 1000}, {24, 1}},
      {"neither", {0, 1}, {0, 0}, {1, 1000}, {0, 1}},
      {"MP4 at 25 fps", {25, 1}, {25, 1}, {1, 12800}, {25, 1}},
      {"AVI at 25 fps: the time base is a frame", {25, 1}, {25, 1}, {1, 25}, {25, 1}},
      {"AVI at 25 fps without an average", {25, 1}, {0, 0}, {1, 25}, {0, 1}},
      {"NUT without an average", {25, 1}, {0, 0}, {1, 51200}, {25, 1}},
      {"Matroska at 29.97 fps", {30000, 1001}, {30000, 1001}, {1, 1000}, {30000, 1001}},
      {"variable rate, 30 fps slots", {30, 1}, {400, 19}, {1, 15360}, {30, 1}},
      {"animated GIF, 10 fps slots", {10, 1}, {19, 4}, {1, 100}, {10, 1}},
      {"an average a rounding above the rate", {25, 1}, {25025, 1000}, {1, 90000}, {25, 1}},
      {"23.976 fps beside an average rounded to 24", {24000, 1001}, {24, 1}, {1, 1000}, {24000, 1001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRate(frametiming::ChooseFrameRate(c.stated, c.average, c.timeBase), c.chosen);
  }
}

TEST(FrameTiming, MeasuresARateOverPictures) {
  struct Case {
    const char* what;
    int64_t pictures, span;  // the span from the first picture to the last in ticks
    AVRational timeBase, rate;
  };
  const Case cases[] = {
      {"two pictures a second apart", 2, 1000, {1, 1000}, {1, 1}},
      {"29.97 fps in milliseconds", 30, 968, {1, 1000}, {30000, 1001}},
      {"30 fps in milliseconds", 31, 1000, {1, 1000}, {30, 1}},
      {"25 fps at 90 kHz", 50, 49 * 3600, {1, 90000}, {25, 1}},
      {"no standard rate", 3, 1234, {1, 1000}, {1000, 617}},
      {"one picture", 1, 0, {1, 1000}, {0, 1}},
      {"pictures at one time", 5, 0, {1, 1000}, {0, 1}},
      {"no time base", 5, 100, {0, 1}, {0, 1}},
      {"a span beyond the time base's range", 5, INT64_MAX / 2, {7, 1000}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRate(frametiming::MeasuredFrameRate(c.pictures, c.span, c.timeBase), c.rate);
  }
}

}  // namespace
