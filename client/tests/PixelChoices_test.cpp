// The frames' layout, size, conversion and orientation chosen through the client, served by the
// real service: the replies a host gets, and frames equal to the tool's with the same options.
#include "client/InTreeNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/FrameMd5.h"
#include "testing/LaunchedService.h"
#include "testing/TurnedMedia.h"

namespace {

// Naming the path settles which service runs, so the client does not look in VORELAV_SERVICE,
// beside the program or on PATH.
AvClientOptions ServiceOptions() {
  AvClientOptions options;
  options.servicePath = vorel::testing::BinPath("VorelAvSvc");
  return options;
}

// A refused value leaves the choice before it; the chosen size is the delivered one, upright or not.
TEST(PixelChoices, RepliesThroughTheService) {
  const vorel::testing::TurnedMedia media = vorel::testing::TurnedMediaTable(1).front();  // turned 90
  AvClient client(ServiceOptions());
  ASSERT_EQ(client.Start(), S_OK);
  EXPECT_EQ(client.SetPixelFormat(AvPixelFormat::Rgb48), S_OK);
  // Neither 5 nor -1 is a format, and the cast lets them through the enum's type. The 48 bits read
  // after Open show that Rgb48 outlived both refusals.
  EXPECT_EQ(client.SetPixelFormat(static_cast<AvPixelFormat>(5)), E_INVALIDARG);
  EXPECT_EQ(client.SetPixelFormat(static_cast<AvPixelFormat>(-1)), E_INVALIDARG);
  // Zero for both sides is accepted and means the picture's own size. Each accepted size replaces
  // the one before, so 640x360 is in force at Open.
  EXPECT_EQ(client.SetOutputSize(0, 0), S_OK);
  EXPECT_EQ(client.SetOutputSize(65535, 1), S_OK);
  EXPECT_EQ(client.SetOutputSize(640, 360), S_OK);
  // Both sides travel in one 32-bit argument, 16 bits each: 65535 is the largest that fits.
  EXPECT_EQ(client.SetOutputSize(65536, 1), E_INVALIDARG);  // refused by the client
  const int32_t oneSide = PackOutputSize(0, 360);            // refused by the service
  // Starts nonzero so that the 0 expected below proves the refused request wrote it.
  uint32_t value = 7;
  // Goes through Request, not SetOutputSize, so that the status is the service's own answer to a
  // size with only one side zero.
  EXPECT_EQ(client.Request(static_cast<uint32_t>(AvCommand::SetOutputSize), &oneSide, 4, 1000, &value), E_INVALIDARG);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(client.SetConversion(AvConversion::Fast), S_OK);
  EXPECT_EQ(client.SetConversion(static_cast<AvConversion>(2)), E_INVALIDARG);
  EXPECT_EQ(client.SetOrientation(AvOrientation::Display), S_OK);
  EXPECT_EQ(client.SetOrientation(static_cast<AvOrientation>(2)), E_INVALIDARG);
  ASSERT_EQ(client.Open(media.path), S_OK);
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 0;
  ASSERT_EQ(client.GetWidth(&width), S_OK);
  ASSERT_EQ(client.GetHeight(&height), S_OK);
  ASSERT_EQ(client.GetBitsPerPixel(&bits), S_OK);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 360);
  EXPECT_EQ(bits, 48);
  FrameView frame;
  ASSERT_EQ(client.Fetch(2, &frame), S_OK);
  // Three channels of 16 bits are 6 bytes a pixel, so a row is 3840 bytes with no padding.
  EXPECT_EQ(frame.stride, 640 * 6);
  EXPECT_EQ(client.Close(), S_OK);
  EXPECT_EQ(client.Shutdown(), S_OK);
  EXPECT_EQ(client.ExitCode(), kServiceExitAfterDisconnect);
}

struct Expected {
  int32_t width;
  int32_t height;
  int32_t bits;
  // Indexed by frame number; ExpectFrames reads entries 0 to 2, so at least three are needed.
  std::vector<std::string> md5;
};

// Fetches frames 0 to 2 (decoded ahead when `ahead`) and checks the shape and the pixels.
void ExpectFrames(AvClient& client, const std::string& path, const Expected& expected, bool ahead) {
  // A failed ASSERT leaves only this function; the calling test goes on with its next choice.
  ASSERT_EQ(client.Open(path), S_OK);
  // The shape is already known after Open, before any frame is fetched.
  const FrameView shape = client.FrameShape();
  EXPECT_EQ(shape.width, expected.width);
  EXPECT_EQ(shape.height, expected.height);
  EXPECT_EQ(shape.bitsPerPixel, expected.bits);
  if (ahead) {
    // The buffers come after Open, which fixes the frame size, and before decoding ahead starts.
    ASSERT_EQ(client.AllocateBuffers(4), S_OK);
    ASSERT_EQ(client.StartDecodeAhead(), S_OK);
  }
  for (int n = 0; n < 3; ++n) {
    FrameView frame;
    ASSERT_EQ(client.Fetch(n, &frame), S_OK) << n;
    EXPECT_EQ(vorel::testing::PictureMd5(frame.pixels, frame.width, frame.height, frame.bitsPerPixel / 8),
              expected.md5[n])
        << "frame " << n;
  }
  // Stopped before Close; its status is dropped because the frames have already been judged.
  if (ahead) (void)client.StopDecodeAhead();
  EXPECT_EQ(client.Close(), S_OK);
}

// Each choice holds for every later Open until it is chosen again; the defaults give today's frames.
TEST(PixelChoices, FramesEqualTheToolsForEveryChoice) {
  using vorel::testing::ToolFrameMd5;
  const std::vector<vorel::testing::TurnedMedia> table = vorel::testing::TurnedMediaTable();
  // These point into `table`, which must stay alive and unchanged until the test ends.
  const vorel::testing::TurnedMedia* eight = nullptr;
  const vorel::testing::TurnedMedia* alpha = nullptr;
  const vorel::testing::TurnedMedia* twelve = nullptr;
  for (const auto& media : table) {
    if (media.name == "h264 cw90") eight = &media;
    if (media.name == "prores4444_alpha cw270") alpha = &media;
    if (media.name == "ffv1_12bit hflip") twelve = &media;
  }
  // Stops here when an entry has been renamed, before a null pointer is used.
  ASSERT_TRUE(eight != nullptr && alpha != nullptr && twelve != nullptr);
  AvClient client(ServiceOptions());
  ASSERT_EQ(client.Start(), S_OK);

  ASSERT_EQ(client.SetPixelFormat(AvPixelFormat::Rgb), S_OK);
  ASSERT_EQ(client.SetOrientation(AvOrientation::Display), S_OK);
  {
    SCOPED_TRACE("rgb upright");
    // The coded picture is 90x52; turned upright it is 52x90.
    ExpectFrames(client, eight->path, {52, 90, 24, ToolFrameMd5(eight->path, "-pix_fmt rgb24 -sws_flags bicubic+accurate_rnd")}, true);
  }
  {
    SCOPED_TRACE("rgba upright");
    // The choice is still Rgb, but a source with alpha gets a fourth channel: 4 x 8 = 32 bits.
    ExpectFrames(client, alpha->path, {52, 90, 32, ToolFrameMd5(alpha->path, "-pix_fmt rgba -sws_flags bicubic+accurate_rnd")}, false);
  }
  ASSERT_EQ(client.SetPixelFormat(AvPixelFormat::Bgr48), S_OK);
  // Half of 90x52. The size applies after turning, so the alpha file, 52x90 upright, is delivered
  // as 45x26 too.
  ASSERT_EQ(client.SetOutputSize(45, 26), S_OK);
  {
    SCOPED_TRACE("bgr48 half size upright");
    ExpectFrames(client, twelve->path,
                 {45, 26, 48, ToolFrameMd5(twelve->path, "-vf scale=45:26 -pix_fmt bgr48le -sws_flags bicubic+accurate_rnd")},
                 true);
    // Alpha again adds a channel to the chosen Bgr48: 4 x 16 = 64 bits.
    ExpectFrames(client, alpha->path,
                 {45, 26, 64, ToolFrameMd5(alpha->path, "-vf scale=45:26 -pix_fmt bgra64le -sws_flags bicubic+accurate_rnd")},
                 true);
  }
  ASSERT_EQ(client.SetPixelFormat(AvPixelFormat::Gray), S_OK);
  ASSERT_EQ(client.SetConversion(AvConversion::Fast), S_OK);
  ASSERT_EQ(client.SetOrientation(AvOrientation::Coded), S_OK);
  {
    SCOPED_TRACE("gray fast half size coded");
    // Fast matches the tool without accurate_rnd, and Coded matches it with -noautorotate, which
    // leaves the picture unturned.
    ExpectFrames(client, eight->path,
                 {45, 26, 8, ToolFrameMd5(eight->path, "-vf scale=45:26 -pix_fmt gray -sws_flags bicubic", "-noautorotate ")},
                 true);
  }
  // Choices outlast Close, so each must be set back by hand; the orientation is already Coded from
  // the block above.
  ASSERT_EQ(client.SetPixelFormat(AvPixelFormat::Bgr), S_OK);
  ASSERT_EQ(client.SetOutputSize(0, 0), S_OK);
  ASSERT_EQ(client.SetConversion(AvConversion::Exact), S_OK);
  {
    SCOPED_TRACE("the defaults again");
    ExpectFrames(client, eight->path,
                 {90, 52, 24, ToolFrameMd5(eight->path, "-pix_fmt bgr24 -sws_flags bicubic+accurate_rnd", "-noautorotate ")},
                 true);
  }
  EXPECT_EQ(client.Shutdown(), S_OK);
}

}  // namespace
