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

// a + b, saturated to the 64-bit range: timestamps read from a file can be anything.
int64_t SaturatingAdd(int64_t a, int64_t b);

}  // namespace frametiming
