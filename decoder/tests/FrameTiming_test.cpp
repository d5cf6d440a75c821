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

}  // namespace
