// Faults around the real service executable: regions left by an ended process, rings that cannot
// fit in memory, hosts that die at every stage, and requests to end from outside.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ipc/ISharedMemory.h"
#include "service/tests/ServiceHost.h"
#include "testing/AudioMedia.h"
#include "testing/FrameMd5.h"
#include "testing/LaunchedService.h"
#include "testing/WaitUntil.h"

using service::tests::Reply;
using service::tests::ServiceHost;

namespace {

constexpr uint32_t kAllocateBuffers = 3, kStartDecodeAhead = 4, kFetch = 6, kReadAudio = 15;
// How soon the service must end once its host has gone or it was asked to end. It ends at once
// (a few milliseconds here: it stops its decode-ahead thread and releases its region); a service
// that waited for a time-out of its own or a thread that does not stop would take far longer.
// 5 s holds on a loaded 2-core machine and under the sanitizers.
constexpr int kExitWithinMs = 5000;
// Bound of each step that brings a host to a stage; only a hang reaches it.
constexpr int kStageWithinMs = 60000;

std::string Media1080p() {
  return vorel::testing::MediaFromArguments(
      "faults-1080p.mp4",
      "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=0.2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
}

// Video with 8 s of stereo 48 kHz audio: an audio block of 1.5 MB, sent in two chunks.
std::string MediaWithLongAudio() {
  return vorel::testing::MediaFromArguments(
      "faults-long-audio.mp4", "-f lavfi -i testsrc2=size=64x48:rate=10:duration=8 " +
                                   vorel::testing::StereoTone48k(8) +
                                   "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}

std::string RegionPath(const std::string& instance) { return "/dev/shm/" + instance; }
std::string InstanceOf(pid_t pid) { return "VorelAvSvc." + std::to_string(pid); }
pid_t PidOf(ServiceHost& host) { return static_cast<pid_t>(host.ProcessId()); }

// Waits up to `withinMs` for the child `pid` to end and reaps it: its wait status, -1 when it
// is still running then.
int ReapWithin(pid_t pid, int withinMs) {
  int status = -1;
  const bool reaped = vorel::testing::WaitUntil(
      [&] {
        int waited = 0;
        const pid_t ended = ::waitpid(pid, &waited, WNOHANG);
        if (ended == pid) status = waited;
        return ended != 0;  // ended, or no such child
      },
      withinMs);
  return reaped ? status : -1;
}

// True once process `pid` (not reaped yet) has ended, within `withinMs`.
bool EndsWithin(pid_t pid, int withinMs) {
  return vorel::testing::WaitUntil(
      [pid] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        return !stat || close == std::string::npos || line.compare(close + 2, 1, "Z") == 0;
      },
      withinMs);
}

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
  EXPECT_EQ(host.RegionSize(), ServiceHost::MappedSize(1920 * 1080 * 3));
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
  // Nothing of the refused ring was allocated: the service allocates nothing else meanwhile, so
  // a whole buffer (6 MB) is the margin, whatever the allocator keeps.
  EXPECT_LT(host.ResidentBytes() - residentBefore, 6 * 1024 * 1024);
  EXPECT_EQ(host.Send(kAllocateBuffers, 2).status, S_OK);
  EXPECT_EQ(host.Send(kStartDecodeAhead).status, S_OK);
  ExpectExactFrame(host, path, 1, 1920, 1080);
  EXPECT_EQ(host.Disconnect(), 109);
}

enum class Stage { kBeforeConnecting, kAfterOpen, kDecodingAhead, kMidAudioTransfer };

// The host, in a child process: starts the service, brings it to `stage`, writes the service's
// process id and then 1 (or 0 when a step failed) to `report`, and waits to be killed.
[[noreturn]] void RunHostUntilKilled(Stage stage, const std::string& media, int report) {
  auto tell = [&](int32_t value) { return ::write(report, &value, sizeof value) == sizeof value; };
  bool ok = true;
  if (stage == Stage::kBeforeConnecting) {
    vorel::testing::LaunchedService service;  // never destroyed: the kill ends this process
    ok = service.StartStatus() == S_OK && tell(static_cast<int32_t>(service.ProcessId())) &&
         service.WaitUntilListening(true, kStageWithinMs);
    tell(ok ? 1 : 0);
    for (;;) ::pause();
  }
  ServiceHost host;  // never destroyed: the kill ends this process
  ok = tell(PidOf(host));
  ok = ok && host.Open(media).status == S_OK;
  ISharedMemory region;
  ok = ok && host.MapRegion(&region);
  if (stage == Stage::kDecodingAhead) {
    ok = ok && host.Send(kAllocateBuffers, 8).status == S_OK && host.Send(kStartDecodeAhead).status == S_OK &&
         host.Send(kFetch, 3).status >= 0;
  }
  if (stage == Stage::kMidAudioTransfer) {
    // The first of two chunks: the block is prepared and half of it is still to be sent.
    ok = ok && host.Send(kReadAudio).status == S_OK;
  }
  tell(ok ? 1 : 0);
  for (;;) ::pause();
}

// The host dies (SIGKILL) at each stage. The service, handed to this process as the subreaper,
// ends at once (within kExitWithinMs) with 109, the status of the host's end, and leaves neither
// its region's name nor a thread (its process is gone) nor a child behind.
TEST(Faults, HostKilledAtEveryStageEndsTheServiceCleanly) {
  const std::string media = MediaWithLongAudio();
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const struct {
    Stage stage;
    const char* name;
  } stages[] = {{Stage::kBeforeConnecting, "before connecting"},
                {Stage::kAfterOpen, "after Open"},
                {Stage::kDecodingAhead, "with decode-ahead running"},
                {Stage::kMidAudioTransfer, "in the middle of an audio transfer"}};
  for (const auto& stage : stages) {
    SCOPED_TRACE(stage.name);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
      ::close(report[0]);
      RunHostUntilKilled(stage.stage, media, report[1]);
    }
    ::close(report[1]);
    int32_t fields[2] = {0, 0};
    size_t got = 0;
    pollfd entry{report[0], POLLIN, 0};
    while (got < sizeof fields && ::poll(&entry, 1, kStageWithinMs) > 0) {
      const ssize_t n = ::read(report[0], reinterpret_cast<char*>(fields) + got, sizeof fields - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ::close(report[0]);
    const pid_t service = fields[0];
    EXPECT_EQ(got, sizeof fields);
    EXPECT_EQ(fields[1], 1) << "the host could not reach the stage";

    ASSERT_EQ(::kill(host, SIGKILL), 0);
    ASSERT_EQ(ReapWithin(host, kStageWithinMs), SIGKILL);
    if (service <= 0) continue;
    const int status = ReapWithin(service, kExitWithinMs);
    if (status == -1) {
      ::kill(service, SIGKILL);
      ReapWithin(service, kStageWithinMs);
    }
    ASSERT_NE(status, -1) << "the service did not end within " << kExitWithinMs << " ms";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 109);
    EXPECT_FALSE(std::filesystem::exists(RegionPath(InstanceOf(service))));
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(service)));
    // No child of the service was handed to this process.
    int other = 0;
    EXPECT_EQ(::waitpid(-1, &other, WNOHANG), -1);
  }
}

// SIGTERM or SIGINT, while the service waits for its host and while it serves one with
// decode-ahead running: it stops, releases its region and the name, and ends with 109 as after
// the host's end.
TEST(Faults, TerminationSignalsEndTheServiceInOrder) {
  const std::string media = MediaWithLongAudio();
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    {
      vorel::testing::LaunchedService waiting;
      ASSERT_EQ(waiting.StartStatus(), S_OK);
      ASSERT_TRUE(waiting.WaitUntilListening());
      ASSERT_EQ(::kill(static_cast<pid_t>(waiting.ProcessId()), signal), 0);
      EXPECT_EQ(waiting.ExitCode(kExitWithinMs), 109);
    }
    ServiceHost host;
    const pid_t pid = PidOf(host);
    ASSERT_EQ(host.Open(media).status, S_OK);
    ASSERT_EQ(host.Send(kAllocateBuffers, 8).status, S_OK);
    ASSERT_EQ(host.Send(kStartDecodeAhead).status, S_OK);
    ASSERT_GE(host.Send(kFetch, 2).status, 0);
    ASSERT_TRUE(std::filesystem::exists(RegionPath(host.Instance())));
    ASSERT_EQ(::kill(pid, signal), 0);
    EXPECT_TRUE(EndsWithin(pid, kExitWithinMs));
    EXPECT_FALSE(std::filesystem::exists(RegionPath(host.Instance())));
    EXPECT_EQ(host.Disconnect(), 109);
  }
}

}  // namespace
