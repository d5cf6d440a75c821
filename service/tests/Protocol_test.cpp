// The command protocol over the real pipe of the real service executable.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "service/tests/ServiceHost.h"
#include "testing/AudioMedia.h"
#include "testing/FrameMd5.h"
#include "testing/MediaFiles.h"

using service::tests::Reply;
using service::tests::ServiceHost;
using vorel::testing::Media;
using vorel::testing::MediaPath;

namespace {


std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Every code, with no media open: the reply form of the table, the getters' E_POINTER, E_NOTIMPL
// for the codes outside the table; the loop goes on after each and ends with 109 at the host's end.
TEST(Protocol, EveryCommandCodeWithoutMedia) {
  struct Case {
    std::vector<uint32_t> request;
    uint32_t length;
    bool exact;  // the status is the one given; otherwise only its sign is
    HRESULT status;
  };
  const Case cases[] = {
      {{0}, 4, true, E_NOTIMPL},
      {{30}, 4, true, E_NOTIMPL},
      {{31, 5}, 4, true, E_NOTIMPL},
      {{0xFFFFFFFFu}, 4, true, E_NOTIMPL},
      {{2}, 4, false, S_OK},
      {{3, 4}, 4, true, E_INVALIDARG},
      {{4}, 4, true, E_INVALIDARG},
      {{5}, 4, true, S_FALSE},
      {{6, 0}, 8, false, E_FAIL},
      {{7}, 4, true, S_OK},
      {{8, 0}, 4, false, E_ABORT},
      {{9, 0}, 4, true, E_POINTER},
      {{10}, 8, true, E_POINTER},
      {{11}, 8, true, E_POINTER},
      {{12}, 8, true, E_POINTER},
      {{13}, 8, true, E_POINTER},
      {{14}, 8, true, E_POINTER},
      {{15}, 8, false, E_FAIL},
      {{16}, 8, true, E_POINTER},
      {{17}, 8, true, E_POINTER},
      {{18}, 8, true, E_POINTER},
      {{19}, 8, true, E_POINTER},
      {{20, 1}, 4, true, S_OK},
      {{20, 0}, 4, true, S_OK},
      {{21, 0}, 4, true, E_POINTER},
      {{22, 0, 1}, 8, true, E_POINTER},
      {{23}, 8, true, E_POINTER},
  };
  ServiceHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.request[0]);
    std::vector<uint8_t> message(c.request.size() * 4);
    std::memcpy(message.data(), c.request.data(), message.size());
    const Reply reply = host.Send(message);
    EXPECT_EQ(reply.length, c.length);
    EXPECT_EQ(reply.length, AvReplyBytes(c.request[0]));  // the protocol header says the same
    if (c.exact) {
      EXPECT_EQ(Hex(reply.status), Hex(c.status));
    } else {
      EXPECT_EQ(reply.status < 0, c.status < 0) << Hex(reply.status);
    }
    if (c.request[0] == 6) {
      EXPECT_EQ(reply.value, 0u);
    }
    if (c.request[0] == 15) {
      EXPECT_EQ(reply.value, service::tests::kChunkSize);
    }
  }
  EXPECT_EQ(host.Disconnect(), 109);
}

// Requests shorter than their layout, and a path with no NUL inside the message, are answered
// with E_INVALIDARG in their command's reply form without running: the open source stays open.
TEST(Protocol, ShortRequestsAreRefusedWithoutRunning) {
  struct Case {
    const char* what;
    std::vector<uint8_t> message;
    uint32_t length;
  };
  std::vector<uint8_t> pathWithoutNul = ServiceHost::Bytes({1});
  const std::string other = MediaPath(Media::kMpeg4Avi);
  pathWithoutNul.insert(pathWithoutNul.end(), other.begin(), other.end());
  const Case cases[] = {
      {"one byte", {1}, 4},
      {"three bytes of a code", {10, 0, 0}, 4},
      {"Open without a path", ServiceHost::Bytes({1}), 4},
      {"Open with a path without NUL", pathWithoutNul, 4},
      {"AllocateBuffers without its count", ServiceHost::Bytes({3}), 4},
      {"Fetch without its frame", ServiceHost::Bytes({6}), 8},
      {"Fetch with half a frame number", {6, 0, 0, 0, 1, 0}, 8},
      {"Wait without its time-out", ServiceHost::Bytes({8}), 4},
      {"Seek without its frame", ServiceHost::Bytes({9}), 4},
      {"SetFrameNumbering without its value", ServiceHost::Bytes({20}), 4},
  };
  ServiceHost host;
  ASSERT_EQ(host.Open(MediaPath(Media::kH264Mp4)).status, S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply reply = host.Send(c.message);
    EXPECT_EQ(reply.length, c.length);
    EXPECT_EQ(Hex(reply.status), Hex(E_INVALIDARG));
    if (c.length == 8) {
      EXPECT_EQ(reply.value, 0u);
    }
    // Still the first file, still open.
    const Reply width = host.Send(10u);
    EXPECT_EQ(width.status, S_OK);
    EXPECT_EQ(width.value, 320u);
  }
  // Bytes after a complete request are ignored.
  std::vector<uint8_t> longer = ServiceHost::Bytes({11, 7, 7});
  EXPECT_EQ(host.Send(longer).value, 240u);
  EXPECT_EQ(host.Disconnect(), 109);
}

// Properties against what ffprobe reports for the same file.
TEST(Protocol, PropertiesAgreeWithFfprobe) {
  using vorel::testing::ProbeStream;
  struct Case {
    Media media;
    uint32_t bitsPerPixel;
    uint32_t frameCount;
    uint32_t frameRateBits;  // r_frame_rate as an IEEE single
  };
  const Case cases[] = {
      {Media::kH264Mp4, 24, 100, 0x41C80000u},       // 25 fps
      {Media::kAlphaMov, 32, 25, 0x41C80000u},
      {Media::kMkv2997, 24, 300, 0x41EFC29Fu},       // 30000/1001 fps: 29.97003
      {Media::kH264AacMp4, 24, 50, 0x41C80000u},
  };
  ServiceHost host;
  for (const Case& c : cases) {
    const std::string path = MediaPath(c.media);
    SCOPED_TRACE(path);
    ASSERT_EQ(host.Open(path).status, S_OK);
    const Reply width = host.Send(10u), height = host.Send(11u), bpp = host.Send(12u);
    const Reply frames = host.Send(13u), rate = host.Send(14u), tag = host.Send(16u);
    EXPECT_EQ(std::to_string(width.value), ProbeStream(path, "v", "width"));
    EXPECT_EQ(std::to_string(height.value), ProbeStream(path, "v", "height"));
    EXPECT_EQ(bpp.value, c.bitsPerPixel);
    EXPECT_EQ(frames.value, c.frameCount);
    EXPECT_EQ(Hex(rate.value), Hex(c.frameRateBits));
    EXPECT_EQ(tag.value, std::stoul(ProbeStream(path, "v", "codec_tag"), nullptr, 16));
    for (const Reply& r : {width, height, bpp, frames, rate, tag}) {
      EXPECT_EQ(r.length, 8u);
      EXPECT_EQ(r.status, S_OK);
    }
  }
  // Audio properties, of a file with video and of one with audio only.
  for (Media media : {Media::kH264AacMp4, Media::kAudioOnly}) {
    const std::string path = MediaPath(media);
    SCOPED_TRACE(path);
    ASSERT_GE(host.Open(path).status, 0);
    EXPECT_EQ(std::to_string(host.Send(17u).value), ProbeStream(path, "a", "channels"));
    EXPECT_EQ(std::to_string(host.Send(18u).value), ProbeStream(path, "a", "sample_rate"));
    EXPECT_EQ(std::to_string(host.Send(19u).value), ProbeStream(path, "a", "duration_ts"));
  }
  EXPECT_EQ(host.Send(10u).status, E_POINTER);  // audio only: no width
}

// A file that cannot be opened gets one 4-byte failure reply, although Close runs on the way,
// and that Close releases the mapping of the file open before.
TEST(Protocol, OpenFailureGetsExactlyOneReply) {
  ServiceHost host;
  for (const std::string& path :
       {MediaPath(Media::kTruncated), std::string("/no/such/file.mp4"), MediaPath(Media::kTwoVideoFirstUndecodable) + ".missing"}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(host.Open(MediaPath(Media::kH264Mp4)).status, S_OK);
    ASSERT_GT(host.RegionSize(), 0);
    const Reply reply = host.Open(path);
    EXPECT_EQ(reply.length, 4u);
    EXPECT_LT(reply.status, 0) << Hex(reply.status);
    EXPECT_TRUE(host.NothingMoreWasReplied());
    EXPECT_EQ(host.RegionSize(), -1);
    EXPECT_EQ(host.Send(10u).status, E_POINTER);
  }
}

// Paths are local files only: other protocols are files that do not exist, and a local name with
// a colon in it opens.
TEST(Protocol, PathsAreLocalFilesOnly) {
  const std::string withColon = vorel::testing::CacheDir() + "/with:colon.mp4";
  std::filesystem::copy_file(MediaPath(Media::kH264Mp4), withColon, std::filesystem::copy_options::overwrite_existing);
  const std::string concat = "concat:" + MediaPath(Media::kH264Mp4) + "|" + MediaPath(Media::kH264Mp4);
  ServiceHost host;
  for (const std::string& path : {std::string("http://127.0.0.1:9/a.mp4"), std::string("pipe:0"), concat,
                                  "file:" + MediaPath(Media::kH264Mp4) + ".nothere"}) {
    SCOPED_TRACE(path);
    const Reply reply = host.Open(path);
    EXPECT_EQ(reply.length, 4u);
    EXPECT_LT(reply.status, 0);
  }
  EXPECT_EQ(host.Open(withColon).status, S_OK);
  EXPECT_EQ(host.Send(10u).value, 320u);
}

// Open, Close, Open of another file: the region is made again at its new size, which is one
// frame, or one audio chunk when a frame is smaller; a host maps it by name. A second Close has
// no mapping left to release: S_FALSE.
TEST(Protocol, OpenCloseOpenMakesTheRegionAgain) {
  const std::string large = vorel::testing::MediaFromArguments(
      "h264_1280x720.mp4", "-f lavfi -i testsrc2=size=1280x720:rate=25:duration=1 -c:v libx264 -preset veryfast -pix_fmt yuv420p");
  ServiceHost host;
  ASSERT_EQ(host.Open(MediaPath(Media::kH264Mp4)).status, S_OK);
  EXPECT_EQ(host.RegionSize(), ServiceHost::MappedSize(service::tests::kChunkSize));  // 320 x 240 x 3 = 230400 is less than a chunk
  {
    ISharedMemory region;
    ASSERT_TRUE(host.MapRegion(&region));
    EXPECT_NE(region.GetView(), nullptr);
  }
  EXPECT_EQ(host.Send(2u).status, S_OK);
  EXPECT_EQ(host.RegionSize(), -1);
  EXPECT_EQ(host.Send(2u).status, S_FALSE);
  ASSERT_EQ(host.Open(large).status, S_OK);
  EXPECT_EQ(host.RegionSize(), ServiceHost::MappedSize(1280 * 720 * 3));
  EXPECT_EQ(host.Open(MediaPath(Media::kAudioOnly)).status, S_OK);  // audio only opens too
  EXPECT_EQ(host.RegionSize(), ServiceHost::MappedSize(service::tests::kChunkSize));
}

// Fetch copies exactly one frame to the start of the region, which is larger than the frame:
// the bytes behind it keep what was there (here the first audio chunk).
TEST(Protocol, FetchCopiesExactlyOneFrame) {
  const std::string path = MediaPath(Media::kH264AacMp4);
  const std::vector<std::string> reference = vorel::testing::ReferenceFrameMd5(path, false);
  ServiceHost host;
  ASSERT_EQ(host.Open(path).status, S_OK);
  ISharedMemory region;
  ASSERT_TRUE(host.MapRegion(&region));
  const Reply chunk = host.Send(15u);
  ASSERT_EQ(chunk.status, S_OK);
  std::vector<uint8_t> before(service::tests::kChunkSize), after(service::tests::kChunkSize);
  ASSERT_EQ(region.Read(before.data(), service::tests::kChunkSize), S_OK);
  for (int frame : {0, 7}) {
    SCOPED_TRACE(frame);
    const Reply fetched = host.Send(6u, static_cast<uint32_t>(frame));
    EXPECT_EQ(fetched.length, 8u);
    ASSERT_GE(fetched.status, 0);
    EXPECT_EQ(fetched.value, 0u);
    ASSERT_EQ(region.Read(after.data(), service::tests::kChunkSize), S_OK);
    EXPECT_EQ(vorel::testing::PictureMd5(after.data(), 320, 240, 3), reference[frame]);
    const size_t frameBytes = 320 * 240 * 3;
    EXPECT_TRUE(std::equal(after.begin() + frameBytes, after.end(), before.begin() + frameBytes));
  }
}

// A host that leaves with decode-ahead running: the final clean-up stops the thread before its
// stop event goes, and the service ends with 109.
TEST(Protocol, ServiceEndsWhenTheHostLeavesDuringDecodeAhead) {
  ServiceHost host;
  ASSERT_EQ(host.Open(MediaPath(Media::kH264Mp4)).status, S_OK);
  ASSERT_EQ(host.Send(3u, 4).status, S_OK);
  ASSERT_EQ(host.Send(4u).status, S_OK);
  EXPECT_EQ(host.Disconnect(), 109);
}

}  // namespace
