// FfInProc's ReadAudio in process: what it leaves in the caller's VARIANT.
#include <gtest/gtest.h>

#include <cstring>

#include "decoder/audio/AudioBlockWriter.h"
#include "decoder/engine/FfInProc.h"
#include "testing/MediaFiles.h"

namespace {

using vorel::testing::Media;
using vorel::testing::MediaPath;

// A variant that held another value is cleared and then refers to the block.
TEST(ReadAudio, SetsTheVariantToTheBlock) {
  FfInProc decoder;
  ASSERT_EQ(decoder.Open(MediaPath(Media::kAacMp4).c_str()), S_FALSE);
  VARIANT variant;
  variant.vt = VT_I4;
  variant.lVal = 7;
  ASSERT_EQ(decoder.ReadAudio(&variant), S_OK);
  EXPECT_EQ(variant.vt, VT_BYREF | VT_I2);
  PageBlock block(variant.byref);
  int32_t bytes = 0;
  ASSERT_EQ(AudioBlockBytesOfHeader(block.get(), &bytes), S_OK);
  uint32_t header[3];
  std::memcpy(header, block.get(), sizeof header);
  EXPECT_EQ(header[0], 32u);
  EXPECT_GE(header[1], 96000u);  // 2 s at 48 kHz
  EXPECT_EQ(header[2], 2u);
}

// Failures leave the variant as it was: no audio stream, and no source at all.
TEST(ReadAudio, FailureLeavesTheVariantAlone) {
  FfInProc decoder;
  VARIANT variant;
  variant.vt = VT_I4;
  variant.lVal = 7;
  EXPECT_LT(decoder.ReadAudio(&variant), 0);
  EXPECT_EQ(variant.vt, VT_I4);
  EXPECT_EQ(variant.lVal, 7);
  ASSERT_EQ(decoder.Open(MediaPath(Media::kH264Mp4).c_str()), S_OK);
  EXPECT_EQ(decoder.ReadAudio(&variant), E_FAIL);
  EXPECT_EQ(variant.vt, VT_I4);
  EXPECT_EQ(variant.lVal, 7);
}

}  // namespace
