// The image queue writes every submitted frame, and after a failed write reports it and stops.
#include "host/ImageWriteQueue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "client/InTreeNames.h"
#include "testing/MediaFiles.h"

namespace {

// The returned view points into `pixels`, so the caller's vector must outlive the view and keep
// its size. A row holds 33 * 3 = 99 bytes of pixels, which is no multiple of four, so a stride
// padded to four bytes differs from the packed width.
FrameView Picture(std::vector<uint8_t>* pixels) {
  FrameView frame;
  frame.width = 33;
  frame.height = 7;
  frame.bitsPerPixel = 24;
  frame.stride = FrameView::StrideFor(frame.width, frame.bitsPerPixel);
  pixels->assign(frame.Size(), 0x5A);
  frame.pixels = pixels->data();
  return frame;
}

TEST(ImageWriteQueue, WritesEveryImage) {
  const std::string dir = vorel::testing::CacheDir() + "/queue";
  std::filesystem::create_directories(dir);
  std::vector<uint8_t> pixels;
  const FrameView frame = Picture(&pixels);
  ImageWriteQueue queue(4, 2);
  // Twenty submissions exceed both constructor arguments, 4 and 2.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(S_OK, queue.Submit(dir + "/" + std::to_string(i) + ".png", frame, ImageFormat::Png));
  }
  // Finish comes before the count and the files are checked, since S_OK from Submit doesn't yet
  // mean a written image.
  ASSERT_EQ(S_OK, queue.Finish());
  EXPECT_EQ(20, queue.Written());
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(std::filesystem::exists(dir + "/" + std::to_string(i) + ".png"));
}

TEST(ImageWriteQueue, StopsAtTheFirstFailure) {
  std::vector<uint8_t> pixels;
  const FrameView frame = Picture(&pixels);
  const std::string missing = vorel::testing::CacheDir() + "/no-such-folder/0.png";
  ImageWriteQueue queue(2, 1);
  // The folder doesn't exist, yet Submit accepts the frame: the failure surfaces from Finish.
  ASSERT_EQ(S_OK, queue.Submit(missing, frame, ImageFormat::Bmp));
  std::string failedPath;
  const HRESULT status = queue.Finish(&failedPath);
  EXPECT_EQ("ERROR_FILE_NOT_FOUND (0x80070002)", StatusText(status));
  EXPECT_EQ(missing, failedPath);
  // The first error sticks, so a later Submit returns that same status.
  EXPECT_EQ(status, queue.Submit(missing, frame, ImageFormat::Bmp));
  EXPECT_EQ(0, queue.Written());
}

}  // namespace
