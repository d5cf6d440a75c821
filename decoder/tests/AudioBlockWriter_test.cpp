/*
 * Checks the size arithmetic of audio blocks and the writer that fills them. A block is written by
 * Begin, then rounds of Reserve, filling the samples and Commit, and Finish hands it over. The
 * tests read the result back through its header fields and through the 16-bit samples that start
 * at byte 32.
 */
#include "decoder/audio/AudioBlockWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

uint32_t Field(const void* block, int index) {
  return AudioHeaderValue(static_cast<const uint8_t*>(block), static_cast<uint32_t>(index));
}

TEST(AudioBlockBytes, SizesAndLimits) {
  struct Case {
    int64_t frames;
    int64_t channels;
    HRESULT status;
    int32_t bytes;
  };
  // At two channels a frame takes 4 bytes. (INT32_MAX - 32) / 4 is 536870903 frames, or 2147483644
  // bytes with the header; one frame more gives 2147483648, just past INT32_MAX.
  const Case cases[] = {
      {0, 2, S_OK, 32},
      {480000, 2, S_OK, 32 + 1920000},
      {1, 1, S_OK, 34},
      // The product frames x channels x 16 no longer fits in 32 bits here, the size does.
      {67108864, 2, S_OK, 32 + 268435456},
      {(INT32_MAX - 32) / 4, 2, S_OK, 32 + (INT32_MAX - 32) / 4 * 4},
      {(INT32_MAX - 32) / 4 + 1, 2, E_AUDIO_TOO_LARGE, -1},
      {INT64_C(1) << 32, 1, E_AUDIO_TOO_LARGE, -1},
      {100, INT64_C(1) << 40, E_AUDIO_TOO_LARGE, -1},
      {100, 0, E_INVALIDARG, -1},
      {-1, 2, E_INVALIDARG, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.channels << " channels");
    // Refused cases expect -1 back, so a failure must leave the output untouched.
    int32_t bytes = -1;
    EXPECT_EQ(AudioBlockBytes(c.frames, c.channels, &bytes), c.status);
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(AudioBlockWriter, GrowsAndKeepsEverySample) {
  AudioBlockWriter writer;
  ASSERT_EQ(writer.Begin(2, 8000, 10), S_OK);
  // Far more than expected, in pieces: the block must grow several times and keep everything.
  const int pieces = 40, perPiece = 5000;
  for (int p = 0; p < pieces; ++p) {
    int16_t* out = nullptr;
    ASSERT_EQ(writer.Reserve(perPiece, &out), S_OK);
    // Each piece starts 7 higher than the one before, so a piece lost or copied to the wrong place
    // shows. The largest value, 39 * 7 + 9999 = 10272, fits in 16 bits.
    for (int i = 0; i < perPiece * 2; ++i) out[i] = static_cast<int16_t>(p * 7 + i);
    writer.Commit(perPiece);
  }
  PageBlock block = writer.Finish();
  ASSERT_TRUE(block);
  const uint32_t expectedHeader[8] = {32, pieces * perPiece, 2, 16, 8000, 1, 0, 0};
  for (int f = 0; f < 8; ++f) EXPECT_EQ(Field(block.get(), f), expectedHeader[f]) << "field " << f;
  int32_t bytes = 0;
  ASSERT_EQ(AudioBlockBytesOfHeader(block.get(), &bytes), S_OK);
  // 200000 frames of 4 bytes and the header: 800032 bytes.
  EXPECT_EQ(bytes, 32 + pieces * perPiece * 4);
  const auto* samples = reinterpret_cast<const int16_t*>(static_cast<const uint8_t*>(block.get()) + 32);
  for (int p = 0; p < pieces; ++p) {
    for (int i = 0; i < perPiece * 2; ++i) {
      ASSERT_EQ(samples[p * perPiece * 2 + i], static_cast<int16_t>(p * 7 + i)) << "piece " << p << " sample " << i;
    }
  }
}

// The expected count is a size hint: the header counts the frames written, so that the block's
// size from its header ends with the last sample and carries no silence after it.
TEST(AudioBlockWriter, FewerSamplesThanExpectedAreWhatTheHeaderCounts) {
  AudioBlockWriter writer;
  ASSERT_EQ(writer.Begin(1, 48000, 1000), S_OK);
  int16_t* out = nullptr;
  ASSERT_EQ(writer.Reserve(10, &out), S_OK);
  for (int i = 0; i < 10; ++i) out[i] = static_cast<int16_t>(-1 - i);
  writer.Commit(10);
  PageBlock block = writer.Finish();
  ASSERT_TRUE(block);
  EXPECT_EQ(Field(block.get(), 1), 10u);
  int32_t bytes = 0;
  ASSERT_EQ(AudioBlockBytesOfHeader(block.get(), &bytes), S_OK);
  EXPECT_EQ(bytes, 32 + 10 * 2);
  const auto* samples = reinterpret_cast<const int16_t*>(static_cast<const uint8_t*>(block.get()) + 32);
  // The last sample written, -1 - 9; being nonzero, it can't be mistaken for silence.
  EXPECT_EQ(samples[9], -10);
}

TEST(AudioBlockWriter, RefusesABlockBeyond32Bits) {
  AudioBlockWriter writer;
  // 600000000 frames of 4 bytes are 2400000000 bytes, more than INT32_MAX, so Begin refuses and
  // Finish has no block to give.
  EXPECT_EQ(writer.Begin(2, 48000, INT64_C(600000000)), E_AUDIO_TOO_LARGE);
  EXPECT_FALSE(writer.Finish());

  // The same writer can begin again after a refusal. With no frames expected, the limit is now met
  // in Reserve: 1073741823 frames would need almost 4 GiB, and the caller's pointer stays null.
  ASSERT_EQ(writer.Begin(2, 48000, 0), S_OK);
  int16_t* out = nullptr;
  EXPECT_EQ(writer.Reserve(INT32_MAX / 2, &out), E_AUDIO_TOO_LARGE);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
