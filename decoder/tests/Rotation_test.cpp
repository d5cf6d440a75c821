// Rotation metadata is not applied: a file whose stream asks for a display rotation delivers its
// pictures as coded, in the coded size.
#include <gtest/gtest.h>

#include <string>

#include "decoder/tests/DecoderTestSupport.h"
#include "testing/FileCache.h"
#include "testing/RunCommand.h"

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

}  // namespace
