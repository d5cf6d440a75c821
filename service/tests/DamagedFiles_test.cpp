// Damaged MP4 files numbered by picture, through the real service: GetFrameCount answers the
// pictures that decode, and Fetch(count - 1) and the frames before it are the ffmpeg tool's
// pictures, with decode-ahead off and on.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "service/tests/ServiceHost.h"
#include "testing/EditedMedia.h"
#include "testing/FrameMd5.h"
#include "testing/MediaFiles.h"

namespace {

using service::tests::ServiceHost;
using vorel::testing::Damage;
using vorel::testing::Media;

class DamagedFilesThroughTheService : public testing::TestWithParam<std::tuple<Damage, bool>> {};

TEST_P(DamagedFilesThroughTheService, CountIsThePicturesThatDecode) {
  VOREL_SKIP_WITHOUT_ENCODERS(Media::kH264Mp4);
  const auto [damage, decodeAhead] = GetParam();
  const std::string path = vorel::testing::DamagedCopy(Media::kH264Mp4, damage);
  const std::vector<std::string> reference = vorel::testing::ReferenceFrameMd5(path, false);
  ServiceHost host;
  ASSERT_EQ(host.Send(static_cast<uint32_t>(AvCommand::SetFrameNumbering),
                      static_cast<uint32_t>(AvFrameNumbering::ByPicture)).status, S_OK);
  ASSERT_EQ(host.Open(path).status, S_OK);
  const auto count = host.Send(static_cast<uint32_t>(AvCommand::GetFrameCount));
  ASSERT_EQ(count.status, S_OK);
  ASSERT_EQ(count.value, reference.size());
  if (decodeAhead) {
    ASSERT_EQ(host.Send(static_cast<uint32_t>(AvCommand::AllocateBuffers), 4u).status, S_OK);
    ASSERT_EQ(host.Send(static_cast<uint32_t>(AvCommand::StartDecodeAhead)).status, S_OK);
  }
  ISharedMemory region;
  ASSERT_TRUE(host.MapRegion(&region));
  const int last = static_cast<int>(reference.size()) - 1;
  // The last picture first, then pictures before and after the damage (frames 51 to 73 of the
  // file with noise in the middle are concealed pictures, see the decoder's tests).
  for (const int n : {last, 0, 40, 80, last - 1, last}) {
    std::vector<uint8_t> pixels(320 * 240 * 3);
    const auto fetched = host.Send(static_cast<uint32_t>(AvCommand::Fetch), static_cast<uint32_t>(n));
    ASSERT_GE(fetched.status, 0) << "Fetch(" << n << ") of " << reference.size() << " frames";
    ASSERT_EQ(region.Read(pixels.data(), static_cast<uint32_t>(pixels.size())), S_OK);
    EXPECT_EQ(vorel::testing::PictureMd5(pixels.data(), 320, 240, 3), reference[n]) << "frame " << n;
  }
  EXPECT_EQ(host.Send(static_cast<uint32_t>(AvCommand::Fetch), static_cast<uint32_t>(last + 1)).status, E_FAIL);
  EXPECT_EQ(region.Release(), S_OK);
  EXPECT_EQ(host.Disconnect(), static_cast<int>(kServiceExitAfterDisconnect));
}

INSTANTIATE_TEST_SUITE_P(ByPicture, DamagedFilesThroughTheService,
                         testing::Combine(testing::Values(Damage::kNoiseNearEnd, Damage::kNoiseInMiddle,
                                                          Damage::kCutShort, Damage::kRefusedPacket),
                                          testing::Bool()),
                         [](const testing::TestParamInfo<DamagedFilesThroughTheService::ParamType>& info) {
                           return std::string(vorel::testing::DamageName(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) ? "_decode_ahead" : "");
                         });

}  // namespace
