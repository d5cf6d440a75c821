// Frame timing of a video stream: ticks per frame, the exact frame duration, frame count and
// the timestamp of frame n, all in the stream's time base.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/rational.h>
}

namespace frametiming {

// Ticks of the time base per frame rounded to a whole tick, as a signed 32-bit value; 1 when
// the time base or the frame rate has no positive numerator.
int32_t TicksPerFrame(AVRational timeBase, AVRational frameRate);

// The exact duration of one frame, num / den ticks (den > 0). It is 1 tick when TicksPerFrame
// falls back to 1, and 0 ticks when the rounded tick is not positive.
struct Duration {
  int64_t num;
  int64_t den;
};
Duration FrameDuration(AVRational timeBase, AVRational frameRate);

// Frames in `duration` ticks: the duration divided by the exact frame duration, rounded to the
// nearest frame, low 32 bits; the duration itself when the frame duration is 0; 0 when the
// duration is unknown or negative.
int32_t FrameCount(int64_t duration, AVRational timeBase, AVRational frameRate);

// Timestamp of frame n: start plus n exact frame durations, rounded to the nearest tick; the
// start itself for n <= 0. An unknown start counts as 0.
int64_t FrameTarget(int64_t startTime, int n, AVRational timeBase, AVRational frameRate);

// One frame duration in whole ticks: frame 1's timestamp from a start of 0.
int64_t OneFrameTicks(AVRational timeBase, AVRational frameRate);

// Half a frame duration in whole ticks (rounded down): how far a picture's timestamp may lie
// from a frame target and still be that frame, since containers round their timestamps.
int64_t HalfFrameTicks(AVRational timeBase, AVRational frameRate);

// The rate frames are numbered at by time: the stream's stated rate (r_frame_rate), unless it is
// the time base's reciprocal while the pictures' average rate (avg_frame_rate) is another (ASF,
// which states no rate, gets its millisecond clock, 1000/1), or it lies more than 0.15 % below that
// average (a guess from timestamps of a cut file, 359/12 for 29.97): then the average. {0, 1} when
// the stated rate is the reciprocal or none and no average is known: the caller measures one.
AVRational ChooseFrameRate(AVRational stated, AVRational average, AVRational timeBase);

// The rate of `pictures` pictures spread over `span` ticks from the first to the last, as a
// fraction, taken as the standard rate (an integer or n * 1000 / 1001) within 0.2 % of it; {0, 1}
// for fewer than two pictures, a span that is not positive or a time base without a positive
// numerator.
AVRational MeasuredFrameRate(int64_t pictures, int64_t span, AVRational timeBase);

// a + b, saturated to the 64-bit range: timestamps read from a file can be anything.
int64_t SaturatingAdd(int64_t a, int64_t b);

}  // namespace frametiming
