// The service's memory ceiling and the share of the memory its decode-ahead buffers may take:
// the ceiling from VORELAV_MEMORY_LIMIT_MB; buffers beyond half of the memory left under it, and
// files whose demuxer or decoder ask for more than it leaves, refused with E_OUTOFMEMORY, while
// ordinary files still play under the same ceiling.
#include <gtest/gtest.h>

#include <string>

#include "service/MemoryCeiling.h"
#include "service/tests/ServiceHost.h"
#include "testing/ForgedMedia.h"
#include "testing/MediaFiles.h"
#include "testing/SanitizerBuild.h"
#include "testing/TestSystem.h"

using service::tests::ServiceHost;
using vorel::testing::Media;
using vorel::testing::MediaPath;

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

// The ceiling of the services a test starts, in MiB.
constexpr const char* kTestCeilingMiB = "512";

TEST(MemoryCeiling, FromTheVariableElseHalfThePhysicalMemory) {
  // The variable's value (null: unset), the physical memory, the ceiling.
  const struct Case { const char* setting; uint64_t physical; uint64_t ceiling; } cases[] = {
      {nullptr, 16 * kGiB, 8 * kGiB}, {nullptr, 2 * kGiB, 2 * kGiB}, {nullptr, 0, 0},
      {"0", 16 * kGiB, 0},            {"300", 16 * kGiB, 300 * kMiB}, {"65536", 0, 64 * kGiB},
      {"", 16 * kGiB, 8 * kGiB},      {"-5", 16 * kGiB, 8 * kGiB},    {"1.5", 16 * kGiB, 8 * kGiB},
      {"12 MB", 16 * kGiB, 8 * kGiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting == nullptr ? "unset" : c.setting);
    EXPECT_EQ(MemoryCeilingBytes(c.setting, c.physical), c.ceiling);
  }
}

// Under a 512 MiB ceiling, of which the service's threads and decoders take about 270 MiB (each
// thread's stack counts 8 MiB): a million buffers of a 2x2 video (16 bytes of pixels each, but
// their bookkeeping is half a gigabyte) and 2,000 of 320x240 (460 MB) are refused before any is
// made, and the ring in place stays and fills; rings that fit are made.
TEST(MemoryCeiling, BuffersBeyondTheShareAreRefusedAndTheRingInPlaceStays) {
  if (vorel::testing::kWindows) GTEST_SKIP() << "Wine may not set a job's memory limit, which this ceiling is";
  const vorel::testing::ScopedEnvironment ceiling(kMemoryLimitVariable, kTestCeilingMiB);
  struct Case {
    std::string path;
    uint32_t refused;
    uint32_t made;
  };
  const Case cases[] = {
      {vorel::testing::ForgedY4m("tiny.y4m", 2, 2, 20, 6), 1000000, 16},
      {MediaPath(Media::kH264Mp4), 2000, 40},
  };
  ServiceHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(host.Open(c.path).status, S_OK);
    ASSERT_EQ(host.Send(3u, 8).status, S_OK);
    EXPECT_EQ(host.Send(3u, c.refused).status, E_OUTOFMEMORY);
    ASSERT_EQ(host.Send(4u).status, S_OK);
    EXPECT_EQ(host.Send(8u, service::tests::kTimeoutMs).status, S_OK);  // the 8 buffers fill
    ASSERT_EQ(host.Send(5u).status, S_OK);
    EXPECT_EQ(host.Send(3u, c.made).status, S_OK);
    ASSERT_EQ(host.Send(2u).status, S_OK);
  }
}

// A 600-byte MP4 claiming 80 million samples (an index of 1.9 GB) and a 16000 x 16000 picture
// (768 MB for one output frame) are refused under a 512 MiB ceiling; the same service then opens
// and decodes an ordinary file. Sanitizers end a process whose allocation is refused, and Wine
// does not hold a job to its limit.
TEST(MemoryCeiling, FilesThatAskForMoreThanTheCeilingFailWithOutOfMemory) {
  if (vorel::testing::kWindows || vorel::testing::kAddressSanitizer || vorel::testing::kThreadSanitizer) {
    GTEST_SKIP() << "a refused allocation does not come back as a failure here";
  }
  const vorel::testing::ScopedEnvironment ceiling(kMemoryLimitVariable, kTestCeilingMiB);
  ServiceHost host;
  for (const std::string& path : {vorel::testing::ForgedMp4("samples.mp4", 80000000),
                                  vorel::testing::ForgedY4m("huge.y4m", 16000, 16000, 1, 64)}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(host.Open(path).status, E_OUTOFMEMORY);
  }
  ASSERT_EQ(host.Open(MediaPath(Media::kH264Mp4)).status, S_OK);
  EXPECT_EQ(host.Send(13u).value, 100u);
  EXPECT_EQ(host.Send(6u, 99).status, S_OK);
  EXPECT_EQ(host.Disconnect(), 109);
}

}  // namespace
