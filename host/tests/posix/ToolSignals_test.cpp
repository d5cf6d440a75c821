// The tool and the client against signals: Ctrl-C ends the tool and its service; a service
// stopped or killed while the client waits is reported as such and reaped.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/InTreeNames.h"
#include "host/tests/ToolProcess.h"
#include "host/tests/posix/ToolChild.h"
#include "testing/LaunchedService.h"
#include "testing/MediaFiles.h"
#include "testing/RunCommand.h"
#include "testing/WaitUntil.h"

namespace {

using host::tests::ChildrenOf;
using vorel::testing::Media;
using vorel::testing::MediaPath;

TEST(Tool, InterruptEndsTheService) {
  // A stand-in service that never answers Open keeps the tool waiting until Ctrl-C; it reports
  // when the Open request has arrived.
  const std::string report = host::tests::ScratchDir("interrupt") + "/open-arrived";
  ::setenv("FAKEAVSVC_MODE", "hang:1", 1);
  ::setenv("FAKEAVSVC_REPORT", report.c_str(), 1);
  const std::string tool = vorel::testing::BinPath("vorelav");
  const std::string service = vorel::testing::BinPath("FakeAvSvc");
  const std::string file = MediaPath(Media::kH264Mp4);
  char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>("info"), const_cast<char*>("--service"),
                  const_cast<char*>(service.c_str()), const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(0, ::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ));
  ::unsetenv("FAKEAVSVC_MODE");
  ::unsetenv("FAKEAVSVC_REPORT");

  ASSERT_TRUE(vorel::testing::WaitUntil([&] { return std::filesystem::exists(report); }, 30000))
      << "the Open request did not reach the tool's service";
  const std::vector<pid_t> children = ChildrenOf(pid);
  ASSERT_EQ(1u, children.size()) << "the tool did not start its service";
  int reported = 0;
  std::ifstream(report) >> reported;
  EXPECT_EQ(children[0], reported);

  ASSERT_EQ(0, ::kill(pid, SIGINT));
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(128 + SIGINT, WEXITSTATUS(status));
  EXPECT_FALSE(vorel::testing::ProcessExists(static_cast<uint32_t>(children[0])));
}

// The real service stopped or killed while the client waits for a reply.
TEST(Tool, ClientSurvivesAStoppedOrKilledService) {
  for (int signalNumber : {SIGSTOP, SIGKILL}) {
    SCOPED_TRACE(signalNumber == SIGSTOP ? "SIGSTOP" : "SIGKILL");
    AvClientOptions options;
    options.servicePath = vorel::testing::BinPath("VorelAvSvc");
    options.replyTimeoutMs = 1000;
    AvClient client(options);
    ASSERT_EQ(S_OK, client.Start());
    ASSERT_EQ(S_OK, client.Open(MediaPath(Media::kH264Mp4)));
    FrameView frame;
    ASSERT_TRUE(SUCCEEDED(client.Fetch(0, &frame)));
    const uint32_t pid = client.ServiceProcessId();
    ASSERT_EQ(0, ::kill(static_cast<pid_t>(pid), signalNumber));
    const auto start = std::chrono::steady_clock::now();
    const HRESULT status = client.Fetch(50, &frame);
    // The reply time-out is 1 s and a death is seen at once; the 3 s beyond are the margin for a
    // loaded 2-core machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
    EXPECT_EQ(signalNumber == SIGSTOP ? kReplyTimeoutStatus : HRESULT_BROKEN_PIPE, status);
    EXPECT_EQ(signalNumber == SIGSTOP ? ServiceState::TimedOut : ServiceState::Died, client.State());
    EXPECT_EQ(128u + SIGKILL, client.ExitCode());
    EXPECT_FALSE(vorel::testing::ProcessExists(pid));
    // The killed service's region does not outlive it.
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/VorelAvSvc." + std::to_string(pid)));
  }
}

}  // namespace
