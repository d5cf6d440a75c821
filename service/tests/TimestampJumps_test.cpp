// Streams whose timestamps go back in the middle (MPEG-TS joined byte for byte; two Matroska
// recordings with B-frames joined, timestamps restarting at 0), through the real service: by time
// and by picture every picture of the file is a frame, in file order, exact in any order, with
// decode-ahead off and on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/tests/ServiceHost.h"
#include "testing/FrameMd5.h"
#include "testing/MediaFiles.h"

namespace {

using service::tests::ServiceHost;
using vorel::testing::Media;

struct JoinedCase {
  Media media;
  int width;
  int height;
  uint32_t pictures;
  std::vector<int> frames;  // fetched in this order: across the join, backwards and ahead
};

TEST(TimestampJumps, JoinedRecordingIsOneTimelineThroughTheService) {
  const JoinedCase cases[] = {
      {Media::kJoinedTs, 320, 240, 150, {120, 60, 149, 0, 99, 100, 101, 10, 50}},
      {Media::kJoinedBframesMkv, 160, 120, 50, {30, 10, 49, 0, 24, 25, 26, 3, 40, 23}},
  };
  for (const JoinedCase& file : cases) {
    VOREL_SKIP_WITHOUT_ENCODERS(file.media);
    const std::string path = vorel::testing::MediaPath(file.media);
    const std::vector<std::string> reference = vorel::testing::ReferenceFrameMd5(path, false);
    ASSERT_EQ(reference.size(), file.pictures) << path;
    for (const uint32_t numbering : {static_cast<uint32_t>(AvFrameNumbering::ByTime),
                                     static_cast<uint32_t>(AvFrameNumbering::ByPicture)}) {
      for (const bool decodeAhead : {false, true}) {
        SCOPED_TRACE(path + (numbering != 0 ? ", by picture" : ", by time") +
                     (decodeAhead ? ", with decode-ahead" : ", without decode-ahead"));
        ServiceHost host;
        ASSERT_EQ(host.Send(static_cast<uint32_t>(AvCommand::SetFrameNumbering), numbering).status, S_OK);
        ASSERT_EQ(host.Open(path).status, S_OK);
        const auto count = host.Send(static_cast<uint32_t>(AvCommand::GetFrameCount));
        ASSERT_EQ(count.status, S_OK);
        EXPECT_EQ(count.value, file.pictures);
        if (decodeAhead) {
          ASSERT_EQ(host.Send(static_cast<uint32_t>(AvCommand::AllocateBuffers), 8u).status, S_OK);
          ASSERT_EQ(host.Send(static_cast<uint32_t>(AvCommand::StartDecodeAhead)).status, S_OK);
        }
        ISharedMemory region;
        ASSERT_TRUE(host.MapRegion(&region));
        // The frame's MD5, empty when the Fetch fails.
        const auto fetchMd5 = [&host, &region, &file](int n) {
          std::vector<uint8_t> frame(static_cast<size_t>(file.width) * file.height * 3);
          if (host.Send(static_cast<uint32_t>(AvCommand::Fetch), static_cast<uint32_t>(n)).status != S_OK ||
              region.Read(frame.data(), static_cast<uint32_t>(frame.size())) != S_OK) {
            return std::string();
          }
          return vorel::testing::PictureMd5(frame.data(), file.width, file.height, 3);
        };
        for (int n : file.frames) EXPECT_EQ(fetchMd5(n), reference[n]) << "frame " << n;
        EXPECT_EQ(region.Release(), S_OK);
        EXPECT_EQ(host.Disconnect(), static_cast<int>(kServiceExitAfterDisconnect));
      }
    }
  }
}

}  // namespace
