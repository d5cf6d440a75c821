// Status texts, frame ranges and the progress line of the host tool.
#include <gtest/gtest.h>

#include "host/FrameRange.h"
#include "host/LatencyStats.h"
#include "host/ProgressBar.h"
#include "client/InTreeNames.h"

namespace {

TEST(StatusText, NamesAndValues) {
  struct Case {
    HRESULT status;
    const char* text;
  };
  const Case cases[] = {
      {S_OK, "S_OK (0x00000000)"},
      {S_FALSE, "S_FALSE (0x00000001)"},
      {E_FAIL, "E_FAIL (0x80004005)"},
      {E_INVALIDARG, "E_INVALIDARG (0x80070057)"},
      {HRESULT_BROKEN_PIPE, "ERROR_BROKEN_PIPE (0x8007006D)"},
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND (0x80070002)"},
      {HRESULT_FROM_WIN32(WAIT_TIMEOUT), "WAIT_TIMEOUT (0x80070102)"},
      {static_cast<HRESULT>(0x80910502u), "GL_ERROR_0x0502 (0x80910502)"},
      {static_cast<HRESULT>(0x80001234u), "0x80001234"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, StatusText(c.status));
}

TEST(FrameRange, ParsesAndCounts) {
  struct Case {
    const char* text;
    int32_t first;
    int32_t end;  // -1: to the last frame
    int32_t step;
    int32_t countOf100;
  };
  const Case cases[] = {
      {"5", 5, 6, 1, 1},        {"0:10", 0, 10, 1, 10},   {"10:20:3", 10, 20, 3, 4},
      {"90:", 90, -1, 1, 10},   {":5", 0, 5, 1, 5},       {"::25", 0, -1, 25, 4},
      {"95:200", 95, 200, 1, 5}, {"100:110", 100, 110, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto range = ParseFrameRange(c.text, &error);
    ASSERT_TRUE(range.has_value()) << error;
    EXPECT_EQ(c.first, range->first);
    EXPECT_EQ(c.end, range->end.value_or(-1));
    EXPECT_EQ(c.step, range->step);
    EXPECT_EQ(c.countOf100, range->CountIn(100));
  }
  for (const char* bad : {"", "a", "5:5", "6:5", "-3:-5", "-3:-3", "0:10:0", "1:2:-1", "1:2:3:4", "0:x", "99999999999",
                          "-99999999999", "-2147483648", "1.5", "--1"}) {
    SCOPED_TRACE(bad);
    std::string error;
    EXPECT_FALSE(ParseFrameRange(bad, &error).has_value());
    EXPECT_NE(std::string::npos, error.find("invalid range"));
  }
}

// Negative numbers count from the end as Python's do: an index outside the stream holds no frame,
// a slice's bounds are clamped to the stream.
TEST(FrameRange, NegativeNumbersCountFromTheEnd) {
  struct Case {
    const char* text;
    int32_t firstOf100;  // the first frame of the range in a stream of 100
    int32_t countOf100;
  };
  const Case cases[] = {
      {"-1", 99, 1},     {"-100", 0, 1},     {"-101", 0, 0},   {"100", 0, 0},   {"-10:", 90, 10},
      {":-1", 0, 99},    {"-5:-2", 95, 3},   {"-300:3", 0, 3}, {"-3:98", 97, 1}, {"-3:97", 97, 0},
      {"2:-97", 2, 1},   {"-20::5", 80, 4},  {"5:-300", 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto range = ParseFrameRange(c.text, &error);
    ASSERT_TRUE(range.has_value()) << error;
    EXPECT_EQ(c.countOf100, range->CountIn(100));
    if (c.countOf100 > 0) {
      EXPECT_EQ(c.firstOf100, range->In(100).first);
    }
  }
  const auto last = ParseFrameRange("-1", nullptr);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(0, last->CountIn(0));
  EXPECT_EQ(1, last->CountIn(1));
}

TEST(LatencyStats, NearestRankPercentiles) {
  std::vector<double> samples;
  for (int i = 100; i >= 1; --i) samples.push_back(i);
  const LatencyStats stats = LatencyStats::Of(samples);
  EXPECT_EQ(100, stats.count);
  EXPECT_EQ(50, stats.median);
  EXPECT_EQ(95, stats.p95);
  EXPECT_EQ(99, stats.p99);
  EXPECT_EQ(100, stats.max);
  EXPECT_EQ(0, LatencyStats::Of({}).count);
}

TEST(ProgressBar, LineShowsDoneRateAndTimeLeft) {
  EXPECT_EQ("frames: [###############---------------] 50/100 frames, 25.0 frames/s, 0:02 left",
            ProgressBar::Line("frames", "frames", 50, 100, 2.0, true));
  EXPECT_EQ("frames: 100/100 frames, 50.0 frames/s, 0:02 taken",
            ProgressBar::Line("frames", "frames", 100, 100, 2.0, false));
}

}  // namespace
