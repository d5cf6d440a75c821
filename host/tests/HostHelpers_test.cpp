// Status texts, frame ranges and the progress line of the host tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/FrameRange.h"
#include "host/LatencyStats.h"
#include "host/ProgressBar.h"
#include "client/InTreeNames.h"
#include "host/WavWriter.h"

namespace {

// A known status is shown as its name with the value in hexadecimal, an unknown one as the value
// alone.
TEST(StatusText, NamesAndValues) {
  struct Case {
    HRESULT status;
    const char* text;
  };
  // HRESULT_FROM_WIN32 puts the code into the low 16 bits below 0x8007: WAIT_TIMEOUT is 258, or
  // 0x102, hence 0x80070102. The GL case likewise names its low 16 bits, 0x0502.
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

// Checks the parsed fields as well as the number of frames they select from a stream of 100.
TEST(FrameRange, ParsesAndCounts) {
  struct Case {
    const char* text;
    int32_t first;
    int32_t end;  // -1: to the last frame
    int32_t step;
    int32_t countOf100;
  };
  // The end is exclusive: "10:20:3" holds 10, 13, 16 and 19. "95:200" is cut to the five frames 95
  // to 99, and "100:110" parses although it selects nothing here.
  const Case cases[] = {
      {"5", 5, 6, 1, 1},        {"0:10", 0, 10, 1, 10},   {"10:20:3", 10, 20, 3, 4},
      {"90:", 90, -1, 1, 10},   {":5", 0, 5, 1, 5},       {"::25", 0, -1, 25, 4},
      {"95:200", 95, 200, 1, 5}, {"100:110", 100, 110, 1, 0},
  };
  for (const Case& c : cases) {
    // Adds the range text to any failure message, since all cases share the same lines.
    SCOPED_TRACE(c.text);
    std::string error;
    const auto range = ParseFrameRange(c.text, &error);
    // ASSERT, not EXPECT: the lines below dereference the range and must not run without one.
    ASSERT_TRUE(range.has_value()) << error;
    EXPECT_EQ(c.first, range->first);
    EXPECT_EQ(c.end, range->end.value_or(-1));
    EXPECT_EQ(c.step, range->step);
    EXPECT_EQ(c.countOf100, range->CountIn(100));
  }
  // Bounds of the same sign that leave nothing, such as "5:5" and "-3:-5", are refused at parsing,
  // without a stream length. "-2147483648" fits 32 bits but is refused too.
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
  // With 100 frames "-5:-2" means 95 up to 98, three frames, and "-20::5" takes 80, 85, 90 and 95.
  // "5:-300" mixes signs, so whether it is empty depends on the length: it parses and counts 0.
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
    // The first frame is compared only when there is one, so rows with a count of 0 do not test
    // firstOf100.
    if (c.countOf100 > 0) {
      EXPECT_EQ(c.firstOf100, range->In(100).first);
    }
  }
  // Also covers a null error pointer on a successful parse.
  const auto last = ParseFrameRange("-1", nullptr);
  ASSERT_TRUE(last.has_value());
  // The same range is applied to two lengths: the last frame of an empty stream does not exist,
  // that of a single-frame stream is frame 0.
  EXPECT_EQ(0, last->CountIn(0));
  EXPECT_EQ(1, last->CountIn(1));
}

TEST(LatencyStats, NearestRankPercentiles) {
  std::vector<double> samples;
  // Added in falling order, so the results are right only if Of sorts. With the values 1 to 100,
  // the p-th percentile is p itself.
  for (int i = 100; i >= 1; --i) samples.push_back(i);
  const LatencyStats stats = LatencyStats::Of(samples);
  EXPECT_EQ(100, stats.count);
  EXPECT_EQ(50, stats.median);
  EXPECT_EQ(95, stats.p95);
  EXPECT_EQ(99, stats.p99);
  EXPECT_EQ(100, stats.max);
  EXPECT_EQ(0, LatencyStats::Of({}).count);
}

// 50 frames in 2 seconds are 25 a second, so the other 50 need 2 more; half of the 30 places are
// filled. At the full count the time taken replaces the time left.
TEST(ProgressBar, LineShowsDoneRateAndTimeLeft) {
  EXPECT_EQ("frames: [###############---------------] 50/100 frames, 25.0 frames/s, 0:02 left",
            ProgressBar::Line("frames", "frames", 50, 100, 2.0, true));
  EXPECT_EQ("frames: 100/100 frames, 50.0 frames/s, 0:02 taken",
            ProgressBar::Line("frames", "frames", 100, 100, 2.0, false));
}

// The WAV header: the plain 44 bytes; RF64-ready, a JUNK chunk that a file of more than 4 GB of
// samples turns into ds64 with the 64-bit sizes, the 32-bit ones then 0xFFFFFFFF.
TEST(WavHeader, PlainAndRf64) {
  // Reads a four-character chunk name.
  const auto text = [](const std::vector<uint8_t>& h, size_t at) { return std::string(h.begin() + at, h.begin() + at + 4); };
  // Reads a little-endian number, starting at its highest byte, independently of the writer's own
  // helper.
  const auto le = [](const std::vector<uint8_t>& h, size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | h[at + i];
    return value;
  };
  const std::vector<uint8_t> plain = WavHeader(2, 48000, 4000, WavLayout::Plain);
  ASSERT_EQ(plain.size(), 44u);
  EXPECT_EQ(text(plain, 0), "RIFF");
  EXPECT_EQ(le(plain, 4, 4), 36u + 4000);
  EXPECT_EQ(text(plain, 12), "fmt ");
  EXPECT_EQ(text(plain, 36), "data");
  EXPECT_EQ(le(plain, 40, 4), 4000u);

  const std::vector<uint8_t> small = WavHeader(2, 48000, 4000, WavLayout::Rf64Ready);
  ASSERT_EQ(small.size(), 80u);
  EXPECT_EQ(text(small, 0), "RIFF");
  // 80 bytes of header less the first 8 make 72.
  EXPECT_EQ(le(small, 4, 4), 72u + 4000);
  EXPECT_EQ(text(small, 12), "JUNK");
  EXPECT_EQ(le(small, 16, 4), 28u);
  // The JUNK chunk shifts the rest by 36, from offset 12 to 48. The comparison ends before the
  // last 4 bytes, the data size.
  EXPECT_TRUE(std::equal(small.begin() + 48, small.end() - 4, plain.begin() + 12));  // fmt and data

  // 6 GiB is 6,442,450,944 bytes, more than the 4,294,967,295 that a 32-bit size can hold.
  const uint64_t bytes = uint64_t{6} << 30;  // 6 GiB: 805,306,368 stereo frames
  const std::vector<uint8_t> big = WavHeader(2, 48000, bytes, WavLayout::Rf64Ready);
  ASSERT_EQ(big.size(), 80u);
  EXPECT_EQ(text(big, 0), "RF64");
  EXPECT_EQ(le(big, 4, 4), 0xFFFFFFFFu);
  EXPECT_EQ(text(big, 8), "WAVE");
  EXPECT_EQ(text(big, 12), "ds64");
  // The real sizes now stand in ds64: RIFF size, data size, then the sample count, at 4 bytes for
  // each stereo frame.
  EXPECT_EQ(le(big, 20, 8), 72 + bytes);
  EXPECT_EQ(le(big, 28, 8), bytes);
  EXPECT_EQ(le(big, 36, 8), bytes / 4);
  // The table length: no table entries follow.
  EXPECT_EQ(le(big, 44, 4), 0u);
  EXPECT_EQ(text(big, 48), "fmt ");
  // Offset 22 of the plain header, moved along with the format chunk from 12 to 48, is 58.
  EXPECT_EQ(le(big, 48 + 22 - 12, 2), 2u);  // channels
  EXPECT_EQ(text(big, 72), "data");
  EXPECT_EQ(le(big, 76, 4), 0xFFFFFFFFu);
}

}  // namespace
