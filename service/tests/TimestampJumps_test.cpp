// A stream whose timestamps go back in the middle (MPEG-TS joined byte for byte), through the real
// service: by time and by picture every picture of the file is a frame, in file order, exact in
// any order, with decode-ahead off and on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/tests/ServiceHost.h"
#include "testing/FrameMd5.h"
#include "testing/MediaFiles.h"

namespace {

using service::tests::ServiceHost;
using vorel::testing::Media;

TEST(TimestampJumps, JoinedRecordingIsOneTimelineThroughTheService) {
  VOREL_SKIP_WITHOUT_ENCODERS(Media::kJoinedTs);
  const std::string path = vorel::testing::MediaPath(Media::kJoinedTs);
  const std::vector<std::string> reference = vorel::testing::ReferenceFrameMd5(path, false);
  ASSERT_EQ(reference.size(), 150u);
  for (const uint32_t numbering : {static_cast<uint32_t>(AvFrameNumbering::ByTime),
                                   static_cast<uint32_t>(AvFrameNumbering::ByPicture)}) {
    for (const bool decodeAhead : {false, true}) {
      SCOPED_TRACE(std::string(numbering != 0 ? "by picture" : "by time") +
                   (decodeAhead ? ", with decode-ahead" : ", without decode-ahead"));
      ServiceHost host;
      ASSERT_EQ(host.Send(static_cast<uint32_t>(AvCommand::SetFrameNumbering), numbering).status, S_OK);
      ASSERT_EQ(host.Open(path).status, S_OK);
      const auto count = host.Send(static_cast<uint32_t>(AvCommand::GetFrameCount));
      ASSERT_EQ(count.status, S_OK);
      EXPECT_EQ(count.value, 150u);
      if (decodeAhead) {
        ASSERT_EQ(host.Send(static_cast<uint32_t>(AvCommand::AllocateBuffers), 8u).status, S_OK);
        ASSERT_EQ(host.Send(static_cast<uint32_t>(AvCommand::StartDecodeAhead)).status, S_OK);
      }
      ISharedMemory region;
      ASSERT_TRUE(host.MapRegion(&region));
      // The frame's MD5, empty when the Fetch fails.
      const auto fetchMd5 = [&host, &region](int n) {
        std::vector<uint8_t> frame(320 * 240 * 3);
        if (host.Send(static_cast<uint32_t>(AvCommand::Fetch), static_cast<uint32_t>(n)).status != S_OK ||
            region.Read(frame.data(), static_cast<uint32_t>(frame.size())) != S_OK) {
          return std::string();
        }
        return vorel::testing::PictureMd5(frame.data(), 320, 240, 3);
      };
      for (int n : {120, 60, 149, 0, 99, 100, 101, 10, 50}) EXPECT_EQ(fetchMd5(n), reference[n]) << "frame " << n;
      EXPECT_EQ(region.Release(), S_OK);
      EXPECT_EQ(host.Disconnect(), static_cast<int>(kServiceExitAfterDisconnect));
    }
  }
}

}  // namespace
