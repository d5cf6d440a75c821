// Rotation metadata is not applied by default: a file whose stream asks for a display rotation
// delivers its pictures as coded, in the coded size. Upright on request, as the tool's autorotate.
#include <gtest/gtest.h>

#include <string>

#include "decoder/tests/DecoderTestSupport.h"
#include "testing/FileCache.h"
#include "testing/RunCommand.h"
#include "testing/TurnedMedia.h"

namespace {

TEST(Rotation, PicturesAreDeliveredAsCoded) {
  VOREL_SKIP_WITHOUT_ENCODERS(Media::kRotatedMp4);
  const std::string path = vorel::testing::MediaPath(Media::kRotatedMp4);
  std::string rotation;
  vorel::testing::OutputAbout(path,
                              "ffprobe -v error -select_streams v:0 -show_entries stream_side_data=rotation "
                              "-of default=noprint_wrappers=1:nokey=1 " + vorel::testing::ShellQuote(path),
                              &rotation);
  ASSERT_EQ(rotation.substr(0, 2), "90");  // the file asks for a rotation
  TestDecoder decoder;
  ASSERT_EQ(decoder.Open(path.c_str()), S_OK);
  int value = 0;
  ASSERT_EQ(decoder.GetWidth(&value), S_OK);
  EXPECT_EQ(value, 320);
  ASSERT_EQ(decoder.GetHeight(&value), S_OK);
  EXPECT_EQ(value, 240);
  // The same pictures as the stream it was copied from, which has no rotation.
  const std::vector<std::string>& unrotated = ReferenceHashes(Media::kH264Mp4, false);
  for (int n : {0, 1, 50, 99}) EXPECT_EQ(FetchMd5(decoder, n), unrotated[n]) << "frame " << n;
}

// Every turn and mirror of the display matrix, over 8-, 10- and 12-bit sources and one with
// alpha: upright frames equal the tool's autorotated ones, with width and height swapped by
// quarter turns; the same files as coded equal the tool's without autorotate.
TEST(Rotation, DisplayOrientationEqualsTheToolsAutorotate) {
  using vorel::testing::kTurnedHeight;
  using vorel::testing::kTurnedWidth;
  for (const vorel::testing::TurnedMedia& media : vorel::testing::TurnedMediaTable()) {
    SCOPED_TRACE(media.name);
    const std::string conversion = std::string("-pix_fmt ") + (media.alpha ? "bgra" : "bgr24") +
                                   " -sws_flags bicubic+accurate_rnd";
    const std::vector<std::string> upright = vorel::testing::ToolFrameMd5(media.path, conversion);
    const std::vector<std::string> coded = vorel::testing::ToolFrameMd5(media.path, conversion, "-noautorotate ");
    ASSERT_EQ(upright.size(), 3u);
    for (const AvOrientation orientation : {AvOrientation::Display, AvOrientation::Coded}) {
      const bool display = orientation == AvOrientation::Display;
      TestDecoder decoder;
      ASSERT_EQ(decoder.SetOrientation(static_cast<int>(orientation)), S_OK);
      ASSERT_EQ(decoder.Open(media.path.c_str()), S_OK);
      const bool swapped = display && media.quarter;
      EXPECT_EQ(decoder.Width(), swapped ? kTurnedHeight : kTurnedWidth);
      EXPECT_EQ(decoder.Height(), swapped ? kTurnedWidth : kTurnedHeight);
      for (int n = 0; n < 3; ++n) EXPECT_EQ(FetchMd5(decoder, n), (display ? upright : coded)[n]) << "frame " << n;
    }
  }
}

// Upright with a layout and a size of their own, decoded ahead into the ring (whose buffers take
// the chosen frame's size) and by Fetch.
TEST(Rotation, DisplayOrientationWithLayoutAndSizeDecodedAhead) {
  for (const vorel::testing::TurnedMedia& media : vorel::testing::TurnedMediaTable(2)) {
    if (!media.quarter) continue;
    SCOPED_TRACE(media.name);
    const std::vector<std::string> reference =
        vorel::testing::ToolFrameMd5(media.path, "-vf scale=41:67 -pix_fmt rgb48le -sws_flags bicubic");
    for (const Delivery delivery : {Delivery::kDirect, Delivery::kDecodeAhead}) {
      SCOPED_TRACE(DeliveryName(delivery));
      TestDecoder decoder;
      ASSERT_EQ(decoder.SetOrientation(static_cast<int>(AvOrientation::Display)), S_OK);
      ASSERT_EQ(decoder.SetPixelFormat(static_cast<int>(AvPixelFormat::Rgb48)), S_OK);
      ASSERT_EQ(decoder.SetOutputSize(PackOutputSize(41, 67)), S_OK);
      ASSERT_EQ(decoder.SetConversion(static_cast<int>(AvConversion::Fast)), S_OK);
      ASSERT_EQ(decoder.Open(media.path.c_str()), S_OK);
      ASSERT_EQ(decoder.BitsPerPixel(), 48);
      EXPECT_EQ(decoder.FrameSize(), PaddedRowBytes(41 * 6) * 67);
      StartDelivery(decoder, delivery);
      for (int n = 0; n < 3; ++n) EXPECT_EQ(FetchMd5(decoder, n), reference[n]) << "frame " << n;
    }
  }
}

}  // namespace
