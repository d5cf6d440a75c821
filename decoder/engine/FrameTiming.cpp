// Frame timing of a video stream, in its time base.
#include "decoder/engine/FrameTiming.h"

#include <cmath>
#include <cstdint>
#include <numeric>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace frametiming {

namespace {
// Only the numerators are checked, since both end up as divisors; a denominator of 0 passes and
// gives 0 ticks per frame.
bool HasRate(AVRational timeBase, AVRational frameRate) { return timeBase.num > 0 && frameRate.num > 0; }
}  // namespace

int32_t TicksPerFrame(AVRational timeBase, AVRational frameRate) {
  if (!HasRate(timeBase, frameRate)) return 1;
  // Adding 0.5 before the cast truncates rounds to the nearest tick: 1/1000 at 24/1 gives 41.67 +
  // 0.5, so 42.
  const double ticks = (static_cast<double>(timeBase.den) / timeBase.num) *
                           (static_cast<double>(frameRate.den) / frameRate.num) +
                       0.5;
  // A time base and a rate read from the file can put the product beyond 32 bits: it saturates,
  // as converting an out-of-range double is undefined.
  if (ticks >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (ticks <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(ticks);
}

Duration FrameDuration(AVRational timeBase, AVRational frameRate) {
  if (!HasRate(timeBase, frameRate)) return {1, 1};
  // A frame shorter than half a tick rounds to 0, as 1/10 at 30/1 does (0.33 + 0.5 truncates to
  // 0); FrameCount tests for this zero duration before it divides.
  if (TicksPerFrame(timeBase, frameRate) <= 0) return {0, 1};
  // Both factors are 32-bit, so the products fit in 64 bits.
  int64_t num = static_cast<int64_t>(timeBase.den) * frameRate.den;
  int64_t den = static_cast<int64_t>(timeBase.num) * frameRate.num;
  // Kept as a reduced fraction so that no rounding adds up over many frames: 1/1000 at 30000/1001
  // is 1001000/30000, reduced to 1001/30 ticks.
  const int64_t common = std::gcd(num, den);
  return {num / common, den / common};
}

int32_t FrameCount(int64_t duration, AVRational timeBase, AVRational frameRate) {
  if (duration == AV_NOPTS_VALUE || duration < 0) return 0;
  const Duration frame = FrameDuration(timeBase, frameRate);
  if (frame.num <= 0) return static_cast<int32_t>(duration);
  return static_cast<int32_t>(av_rescale_rnd(duration, frame.den, frame.num, AV_ROUND_NEAR_INF));
}

int64_t FrameTarget(int64_t startTime, int n, AVRational timeBase, AVRational frameRate) {
  const int64_t start = startTime == AV_NOPTS_VALUE ? 0 : startTime;
  if (n <= 0) return start;
  const Duration frame = FrameDuration(timeBase, frameRate);
  // The whole offset is rounded once, not each frame: at 1001/30 ticks, frames 1, 2 and 3 fall on
  // 33, 67 and 100.
  const int64_t offset = av_rescale_rnd(n, frame.num, frame.den, AV_ROUND_NEAR_INF);
  // av_rescale_rnd answers INT64_MIN when the offset does not fit.
  return SaturatingAdd(start, offset == INT64_MIN ? INT64_MAX : offset);
}

int64_t OneFrameTicks(AVRational timeBase, AVRational frameRate) { return FrameTarget(0, 1, timeBase, frameRate); }

int64_t HalfFrameTicks(AVRational timeBase, AVRational frameRate) {
  const Duration frame = FrameDuration(timeBase, frameRate);
  return frame.num / (2 * frame.den);
}

AVRational ChooseFrameRate(AVRational stated, AVRational average, AVRational timeBase) {
  const bool haveAverage = average.num > 0 && average.den > 0;
  const bool haveStated = stated.num > 0 && stated.den > 0;
  const bool clock = haveStated && timeBase.num > 0 && timeBase.den > 0 && av_cmp_q(stated, av_inv_q(timeBase)) == 0;
  if (!haveStated || clock) {
    if (haveAverage && (!haveStated || av_cmp_q(stated, average) != 0)) return average;
    // Here the average is unknown or equals the stated rate. An equal average confirms one picture
    // per tick, as with 25/1 on a 1/25 time base, so the stated rate holds.
    return clock && haveAverage ? stated : AVRational{0, 1};
  }
  // 0.15 %: more than 24000/1001 lies below 24 (an average rounded up keeps a true rate).
  if (haveAverage && av_q2d(stated) < av_q2d(average) * 0.9985) return average;
  // With an average of 24, 24000/1001 (23.976) stays, as the limit is 23.964; with 29.97 the limit
  // is 29.925, so 359/12 (29.917) has given way above.
  return stated;
}

AVRational MeasuredFrameRate(int64_t pictures, int64_t span, AVRational timeBase) {
  // The two upper bounds keep the 64-bit products passed to av_reduce below from overflowing.
  if (pictures < 2 || span <= 0 || timeBase.num <= 0 || timeBase.den <= 0 || span > INT64_MAX / timeBase.num ||
      pictures > INT64_MAX / timeBase.den) {
    return {0, 1};
  }
  // The span covers one interval fewer than there are pictures: 31 pictures over 1001 ms give 30 /
  // 1.001, or 29.97.
  const double rate = static_cast<double>(pictures - 1) * timeBase.den / (static_cast<double>(span) * timeBase.num);
  // The nearer of the two standard rates, when it lies within 0.2 %.
  const double whole = std::round(rate);
  const double ntsc = std::round(rate * 1.001);
  const double wholeOff = std::abs(rate - whole);
  const double ntscOff = std::abs(rate - ntsc * 1000 / 1001);
  // The two candidates can both lie within 0.2 %, being only 0.1 % apart, so the nearer one must
  // win: 29.97 becomes 30000/1001, while 25 stays whole.
  if (ntsc >= 1.0 && ntsc * 1000 <= INT32_MAX && ntscOff < wholeOff && ntscOff <= rate * 0.002) {
    return {static_cast<int>(ntsc) * 1000, 1001};
  }
  if (whole >= 1.0 && whole <= INT32_MAX && wholeOff <= rate * 0.002) return {static_cast<int>(whole), 1};
  AVRational measured{0, 1};
  // Other rates stay as measured: 26 pictures over 2000 ms give 25000/2000, reduced to 25/2.
  av_reduce(&measured.num, &measured.den, (pictures - 1) * int64_t{timeBase.den}, span * int64_t{timeBase.num}, INT32_MAX);
  return measured;
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum overflows only when both terms have the same sign, so the sign of b tells which end was
  // passed.
  return b > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace frametiming
