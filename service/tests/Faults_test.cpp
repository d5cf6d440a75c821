// Faults around the real service executable: regions left by an ended process, rings that cannot
// fit in memory, hosts that die at every stage, and requests to end from outside.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ipc/ISharedMemory.h"
#include "service/tests/ServiceHost.h"
#include "testing/AudioMedia.h"
#include "testing/FrameMd5.h"

using servicehost::Reply;
using servicehost::ServiceHost;

namespace {

constexpr uint32_t kOpen = 1, kAllocateBuffers = 3, kStartDecodeAhead = 4, kFetch = 6;

std::string Media1080p() {
  return vorel::testing::MediaFromArguments(
      "faults-1080p.mp4",
      "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=0.2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
}

std::string RegionPath(const std::string& instance) { return "/dev/shm/" + instance; }

// Fetches frame `frame` and compares the region's pixels with the ffmpeg tool's decode.
void ExpectExactFrame(ServiceHost& host, const std::string& path, int frame, int width, int height) {
  const Reply fetched = host.Send(kFetch, static_cast<uint32_t>(frame));
  ASSERT_EQ(fetched.length, 8u);
  ASSERT_GE(fetched.status, 0);
  ISharedMemory region;
  ASSERT_TRUE(host.MapRegion(&region));
  EXPECT_EQ(vorel::testing::PictureMd5(region.GetView(), width, height, 3),
            vorel::testing::ReferenceFrameMd5(path, false).at(static_cast<size_t>(frame)));
}

// A service killed with SIGKILL leaves its region's name behind; a later service with the same
// process id finds it at its first Open. The name carries the id, so the region is stale: the
// Open replaces it, and the host sees the new region.
TEST(Faults, StaleRegionOfAnEndedProcessWithTheSameIdGivesWay) {
  const std::string path = Media1080p();
  ServiceHost host;
  const std::string stale = RegionPath(host.Instance());
  {
    std::ofstream planted(stale, std::ios::binary);
    planted << std::string(4096, 'x');
  }
  ASSERT_TRUE(std::filesystem::exists(stale));
  EXPECT_EQ(host.Open(path).status, S_OK);
  EXPECT_EQ(host.RegionSize(), 1920 * 1080 * 3);
  ExpectExactFrame(host, path, 0, 1920, 1080);
  EXPECT_EQ(host.Disconnect(), 109);
  EXPECT_FALSE(std::filesystem::exists(stale));
}

// 100,000 frames of 1080p (622 GB) cannot fit: refused before any buffer is made, and the
// service goes on serving with a ring that fits.
TEST(Faults, RingThatCannotFitInMemoryIsRefusedAndServiceKeepsServing) {
  const std::string path = Media1080p();
  ServiceHost host;
  ASSERT_EQ(host.Open(path).status, S_OK);
  const int64_t residentBefore = host.ResidentBytes();
  EXPECT_EQ(host.Send(kAllocateBuffers, 100000).status, E_OUTOFMEMORY);
  // Nothing of the refused ring was allocated (one buffer is 6 MB).
  EXPECT_LT(host.ResidentBytes() - residentBefore, 6 * 1024 * 1024);
  EXPECT_EQ(host.Send(kAllocateBuffers, 2).status, S_OK);
  EXPECT_EQ(host.Send(kStartDecodeAhead).status, S_OK);
  ExpectExactFrame(host, path, 1, 1920, 1080);
  EXPECT_EQ(host.Disconnect(), 109);
}

}  // namespace
