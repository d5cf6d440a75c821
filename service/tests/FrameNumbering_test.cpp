// Frame numbering over the real pipe of the real service: code 20 chooses by time or by picture
// for the next Open, with the exact replies a host sees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "service/tests/ServiceHost.h"
#include "testing/FrameMd5.h"
#include "testing/MediaFiles.h"

using service::tests::Reply;
using service::tests::ServiceHost;
using vorel::testing::Media;
using vorel::testing::MediaPath;

namespace {

constexpr uint32_t kSetFrameNumbering = 20;

uint32_t FloatBits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST(FrameNumbering, RepliesThroughTheService) {
  struct Case {
    uint32_t value;
    HRESULT status;
  };
  const Case cases[] = {{1, S_OK}, {0, S_OK}, {2, E_INVALIDARG}, {0xFFFFFFFFu, E_INVALIDARG}, {0x80000000u, E_INVALIDARG}};
  ServiceHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Reply reply = host.Send(kSetFrameNumbering, c.value);
    EXPECT_EQ(reply.length, 4u);
    EXPECT_EQ(static_cast<uint32_t>(reply.status), static_cast<uint32_t>(c.status));
  }
  EXPECT_TRUE(host.NothingMoreWasReplied());
  EXPECT_EQ(host.Disconnect(), 109);
}

// The AVI has 86 slots at 15 fps and 26 pictures. By picture, frame n is the tool's n-th picture,
// from the shared memory; the choice holds for later Opens until it is changed, and a refused
// value leaves it as it was.
TEST(FrameNumbering, ByPictureFromTheNextOpen) {
  const std::string avi = MediaPath(Media::kVfrDroppedAvi);
  const std::vector<std::string> reference = vorel::testing::ReferenceFrameMd5(avi, false);
  ASSERT_EQ(reference.size(), 26u);
  ServiceHost host;
  ASSERT_EQ(host.Open(avi).status, S_OK);
  EXPECT_EQ(host.Send(kSetFrameNumbering, 1).status, S_OK);
  EXPECT_EQ(host.Send(13u).value, 86u);  // the open file keeps its numbering
  EXPECT_EQ(host.Send(kSetFrameNumbering, 9).status, E_INVALIDARG);

  const Reply opened = host.Open(avi);
  EXPECT_EQ(opened.length, 4u);
  EXPECT_EQ(opened.status, S_OK);
  const Reply count = host.Send(13u);
  EXPECT_EQ(count.status, S_OK);
  EXPECT_EQ(count.value, 26u);
  const Reply rate = host.Send(14u);
  EXPECT_EQ(rate.status, S_OK);
  EXPECT_EQ(rate.value, FloatBits(static_cast<float>(25.0 / (85.0 / 15.0))));  // 25 intervals over 85 slots
  ISharedMemory region;
  ASSERT_TRUE(host.MapRegion(&region));
  std::vector<uint8_t> frame(160 * 120 * 3);
  for (int n : {0, 25, 7, 8, 6}) {
    SCOPED_TRACE(n);
    const Reply fetched = host.Send(6u, static_cast<uint32_t>(n));
    EXPECT_EQ(fetched.length, 8u);
    ASSERT_GE(fetched.status, 0);
    ASSERT_EQ(region.Read(frame.data(), static_cast<uint32_t>(frame.size())), S_OK);
    EXPECT_EQ(vorel::testing::PictureMd5(frame.data(), 160, 120, 3), reference[n]);
  }
  EXPECT_EQ(host.Send(6u, 26u).status, E_FAIL);
  // A host lets go of the region before the next Open, as it must on Windows, where a name lives
  // as long as any handle of it and the new region could not take it.
  EXPECT_EQ(region.Release(), S_OK);

  EXPECT_EQ(host.Send(kSetFrameNumbering, 0).status, S_OK);
  EXPECT_EQ(host.Open(avi).status, S_OK);
  EXPECT_EQ(host.Send(13u).value, 86u);
  EXPECT_EQ(host.Disconnect(), 109);
}

// A file whose pictures cannot be told apart by their timestamps (two recordings with B-frames
// joined, the second starting at the time of the first one's last picture) cannot be indexed: it
// opens numbered by time, and the reply says so with 2; numbered by time on request, the same file
// replies 0.
TEST(FrameNumbering, OpenRepliesTwoWhenTheFileIsNumberedByTime) {
  const std::string joined = MediaPath(Media::kOverlapBframesMkv);
  ServiceHost host;
  EXPECT_EQ(host.Send(kSetFrameNumbering, 1).status, S_OK);
  const Reply opened = host.Open(joined);
  EXPECT_EQ(opened.length, 4u);
  EXPECT_EQ(opened.status, kStatusNumberedByTime);
  EXPECT_EQ(host.Send(10u).value, 160u);  // open and mapped all the same
  EXPECT_GE(host.RegionSize(), 160 * 120 * 3);
  // Audio only: no video to number, the reply of an audio file.
  EXPECT_EQ(host.Open(MediaPath(Media::kAudioOnly)).status, S_OK);
  EXPECT_EQ(host.Send(kSetFrameNumbering, 0).status, S_OK);
  EXPECT_EQ(host.Open(joined).status, S_OK);
  EXPECT_EQ(host.Disconnect(), 109);
}

// Streams that state no rate or carry no timestamps, as a host sees them: the ASF's two pictures a
// second apart are two frames at 1 fps (not 1001 at its millisecond clock), and a raw H.264 stream
// has its 25 pictures, the same by time and by picture, each the tool's picture in the region.
TEST(FrameNumbering, RatesAndPicturesTheStreamsDoNotState) {
  ServiceHost host;
  ASSERT_EQ(host.Open(MediaPath(Media::kNoRateAsf)).status, S_OK);
  EXPECT_EQ(host.Send(13u).value, 2u);
  EXPECT_EQ(host.Send(14u).value, FloatBits(1.0f));
  const std::string raw = MediaPath(Media::kRawH264);
  const std::vector<std::string> reference = vorel::testing::ReferenceFrameMd5(raw, false);
  ASSERT_EQ(reference.size(), 25u);
  for (uint32_t numbering : {0u, 1u}) {
    SCOPED_TRACE(numbering);
    EXPECT_EQ(host.Send(kSetFrameNumbering, numbering).status, S_OK);
    const Reply opened = host.Open(raw);
    EXPECT_EQ(opened.status, S_OK);
    EXPECT_EQ(host.Send(13u).value, 25u);
    EXPECT_EQ(host.Send(14u).value, FloatBits(25.0f));
    ISharedMemory region;
    ASSERT_TRUE(host.MapRegion(&region));
    std::vector<uint8_t> frame(160 * 120 * 3);
    for (int n : {0, 24, 3, 2, 12, 13}) {
      SCOPED_TRACE(n);
      const Reply fetched = host.Send(6u, static_cast<uint32_t>(n));
      ASSERT_GE(fetched.status, 0);
      ASSERT_EQ(region.Read(frame.data(), static_cast<uint32_t>(frame.size())), S_OK);
      EXPECT_EQ(vorel::testing::PictureMd5(frame.data(), 160, 120, 3), reference[n]);
    }
    EXPECT_EQ(host.Send(6u, 25u).status, E_FAIL);
    EXPECT_EQ(region.Release(), S_OK);
  }
  EXPECT_EQ(host.Disconnect(), 109);
}

}  // namespace
