// However the tool ends, nothing of its service is left: no process, no shared memory name, and
// no temporary output file.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/tests/ToolProcess.h"
#include "host/tests/posix/ToolChild.h"
#include "testing/AudioMedia.h"
#include "testing/LaunchedService.h"
#include "testing/MediaFiles.h"
#include "testing/RunCommand.h"

namespace {

using host::tests::Eventually;
using host::tests::LeftoverTemporaries;
using host::tests::ToolChild;
using vorel::testing::Media;
using vorel::testing::MediaPath;

// True once the process has ended: gone, or a zombie that its new parent has not reaped yet.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return !stat || close == std::string::npos || line.compare(close + 2, 1, "Z") == 0;
}

std::string RegionPath(pid_t service) { return "/dev/shm/VorelAvSvc." + std::to_string(service); }

// 100 frames of 1080p: a few seconds of PNG encoding, long enough to interrupt in the middle.
std::string LongMedia() {
  return vorel::testing::MediaFromArguments(
      "endings-1080p.mp4",
      "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
}

enum class Ending { kNormal, kError, kSigint, kSigterm, kSighup, kServiceKilled, kServiceStopped, kToolKilled };

struct Case {
  Ending ending;
  const char* name;
  int exitCode;  // of the tool; 128 + N when a signal N ended it
};

TEST(ToolEndings, NothingOfTheServiceIsLeftAfterAnyEnd) {
  const std::string media = LongMedia();
  const Case cases[] = {
      {Ending::kNormal, "normal end", 0},
      {Ending::kError, "error after the service opened the file", 4},
      {Ending::kSigint, "SIGINT", 128 + SIGINT},
      {Ending::kSigterm, "SIGTERM", 128 + SIGTERM},
      {Ending::kSighup, "SIGHUP", 128 + SIGHUP},
      {Ending::kServiceKilled, "service killed", 6},
      // The tool gives the stopped service its 10 s reply time-out, then kills it.
      {Ending::kServiceStopped, "service stopped", 6},
      {Ending::kToolKilled, "tool killed", 128 + SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = host::tests::ScratchDir("endings");
    std::vector<std::string> arguments = {"frames", media, "-o", dir, "--quiet"};
    if (c.ending == Ending::kNormal) arguments.push_back("--range=0:3");
    if (c.ending == Ending::kError) arguments = {"audio", media, "-o", dir + "/none.wav"};
    ToolChild tool(arguments, dir + "/../endings-output.txt");
    ASSERT_GT(tool.Pid(), 0);
    const pid_t service = tool.WaitForService();
    ASSERT_GT(service, 0) << "the tool did not start its service";

    const bool interrupted = c.ending != Ending::kNormal && c.ending != Ending::kError;
    if (interrupted) {
      // In the middle of the work: the region exists and the first frame has been written. The
      // tool is held still while the signal is sent, so that it cannot finish first; the signal
      // is handled as it resumes.
      ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(dir + "/frame_000000.png"); })) << tool.Output();
      ASSERT_TRUE(std::filesystem::exists(RegionPath(service)));
      ASSERT_EQ(::kill(tool.Pid(), SIGSTOP), 0);
      switch (c.ending) {
        case Ending::kSigint: ::kill(tool.Pid(), SIGINT); break;
        case Ending::kSigterm: ::kill(tool.Pid(), SIGTERM); break;
        case Ending::kSighup: ::kill(tool.Pid(), SIGHUP); break;
        case Ending::kServiceKilled: ::kill(service, SIGKILL); break;
        case Ending::kServiceStopped: ::kill(service, SIGSTOP); break;
        case Ending::kToolKilled: ::kill(tool.Pid(), SIGKILL); break;
        default: break;
      }
      ASSERT_EQ(::kill(tool.Pid(), SIGCONT), 0);
    }
    EXPECT_EQ(tool.Wait(), c.exitCode) << tool.Output();
    // A killed tool cannot end its service: the service sees its host gone and ends by itself.
    const int withinMs = c.ending == Ending::kToolKilled ? 10000 : 0;
    if (c.ending == Ending::kToolKilled) {
      EXPECT_TRUE(Eventually([&] { return Ended(service); }, withinMs)) << "the service is still running\n" << tool.Output();
    } else {
      EXPECT_FALSE(vorel::testing::ProcessExists(static_cast<uint32_t>(service)))
          << "the service was not reaped\n" << tool.Output();
    }
    EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(RegionPath(service)); }, withinMs))
        << "its region's name is still there\n" << tool.Output();
    if (c.ending != Ending::kToolKilled) {
      EXPECT_EQ(LeftoverTemporaries(dir), std::vector<std::string>()) << tool.Output();
    }
  }
}

}  // namespace
