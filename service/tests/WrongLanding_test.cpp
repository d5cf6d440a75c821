// Repositions that land on inter frames, through the real service: an AVI whose index calls every
// frame a key frame gives exact frames in any order, with decode-ahead off and on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/tests/ServiceHost.h"
#include "testing/EditedMedia.h"
#include "testing/FrameMd5.h"

using service::tests::ServiceHost;
using vorel::testing::Media;

namespace {

TEST(WrongLanding, ExactThroughTheServiceWithAndWithoutDecodeAhead) {
  VOREL_SKIP_WITHOUT_ENCODERS(Media::kVp8Avi);
  const std::string avi = vorel::testing::AviWithEveryFrameIndexedAsKey(Media::kVp8Avi);
  // The expected hashes come from the unedited media, so the altered index of the copy that the
  // service opens cannot affect them.
  const std::vector<std::string> reference = vorel::testing::ReferenceFrameMd5(vorel::testing::MediaPath(Media::kVp8Avi), false);
  ASSERT_EQ(reference.size(), 150u);
  for (const bool decodeAhead : {false, true}) {
    SCOPED_TRACE(decodeAhead ? "with decode-ahead" : "without decode-ahead");
    ServiceHost host;
    ASSERT_EQ(host.Open(avi).status, S_OK);
    // The ring is allocated before decode-ahead starts. It holds 8 frames, so a jump such as 60 to
    // 149 lands far outside it.
    if (decodeAhead) {
      ASSERT_EQ(host.Send(static_cast<uint32_t>(AvCommand::AllocateBuffers), 8u).status, S_OK);
      ASSERT_EQ(host.Send(static_cast<uint32_t>(AvCommand::StartDecodeAhead)).status, S_OK);
    }
    ISharedMemory region;
    ASSERT_TRUE(host.MapRegion(&region));
    std::vector<uint8_t> frame(160 * 120 * 3);
    // Steps back (120 to 60), the last of 150 frames (149), the first (0), a run of neighbours (99
    // to 101) and a last step back to 10.
    for (int n : {120, 60, 149, 0, 99, 100, 101, 10}) {
      SCOPED_TRACE(n);
      // Send returns only after the reply, so the region is read once the service has answered for
      // frame n.
      const auto fetched = host.Send(static_cast<uint32_t>(AvCommand::Fetch), static_cast<uint32_t>(n));
      ASSERT_EQ(fetched.status, S_OK);
      ASSERT_EQ(region.Read(frame.data(), static_cast<uint32_t>(frame.size())), S_OK);
      EXPECT_EQ(vorel::testing::PictureMd5(frame.data(), 160, 120, 3), reference[n]);
    }
    EXPECT_EQ(region.Release(), S_OK);
    EXPECT_EQ(host.Disconnect(), static_cast<int>(kServiceExitAfterDisconnect));
  }
}

}  // namespace
