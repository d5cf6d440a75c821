// The client against a stand-in service that hangs, dies or garbles a reply on a chosen command:
// every call ends within its time-out with a clear status, and no process is left behind.
#include "client/InTreeNames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "testing/LaunchedService.h"
#include "testing/RunCommand.h"
#include "testing/TestSystem.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kReplyTimeoutMs = 500;

AvClientOptions FakeOptions() {
  AvClientOptions options;
  options.servicePath = vorel::testing::BinPath("FakeAvSvc");
  options.connectTimeoutMs = 5000;
  options.replyTimeoutMs = kReplyTimeoutMs;
  options.longReplyTimeoutMs = kReplyTimeoutMs;
  options.exitTimeoutMs = 1000;
  return options;
}

// The stand-in reads its behaviour from the environment it inherits at launch.
class FakeService : public ::testing::Test {
 protected:
  void SetMode(const char* mode) { vorel::testing::SetEnvironment("FAKEAVSVC_MODE", mode); }
  void TearDown() override { vorel::testing::UnsetEnvironment("FAKEAVSVC_MODE"); }
};

TEST_F(FakeService, FailuresMidRequestEndTheServiceWithinTheTimeOut) {
  struct Case {
    const char* mode;
    HRESULT status;
    ServiceState state;
  };
  const Case cases[] = {
      {"hang:10", kReplyTimeoutStatus, ServiceState::TimedOut},
      {"die:10", HRESULT_BROKEN_PIPE, ServiceState::Died},
      {"garble:10", kInvalidDataStatus, ServiceState::Died},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SetMode(c.mode);
    AvClient client(FakeOptions());
    ASSERT_EQ(S_OK, client.Start());
    const uint32_t pid = client.ServiceProcessId();
    ASSERT_TRUE(vorel::testing::ProcessExists(pid));
    int32_t height = 0;
    ASSERT_EQ(S_OK, client.GetHeight(&height));  // commands other than the chosen one work
    EXPECT_EQ(42, height);

    int32_t width = 0;
    const auto start = Clock::now();
    EXPECT_EQ(StatusText(c.status), StatusText(client.GetWidth(&width)));
    // The reply time-out (the end of the service takes no time of its own), and 2 s of margin for
    // a loaded 2-core machine.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kReplyTimeoutMs + 2000));
    EXPECT_EQ(c.state, client.State());
    EXPECT_FALSE(client.FailureText().empty());
    EXPECT_FALSE(vorel::testing::ProcessExists(pid)) << "the service was left behind";
    // Once the service is gone every call fails at once.
    EXPECT_EQ(kNotConnectedStatus, client.GetHeight(&height));
  }
}

TEST_F(FakeService, ShutdownClosesThePipeAndReapsTheService) {
  SetMode("");
  AvClient client(FakeOptions());
  ASSERT_EQ(S_OK, client.Start());
  const uint32_t pid = client.ServiceProcessId();
  EXPECT_EQ(S_OK, client.Shutdown());
  EXPECT_EQ(ServiceState::Exited, client.State());
  EXPECT_EQ(109u, client.ExitCode());
  EXPECT_FALSE(vorel::testing::ProcessExists(pid));
  EXPECT_EQ(S_FALSE, client.Shutdown());
}

TEST_F(FakeService, DestroyingTheClientTerminatesAServiceThatDoesNotExit) {
  SetMode("linger");
  uint32_t pid = 0;
  {
    AvClient client(FakeOptions());
    ASSERT_EQ(S_OK, client.Start());
    pid = client.ServiceProcessId();
  }
  EXPECT_FALSE(vorel::testing::ProcessExists(pid));
}

// A Windows host may write the service's path with '/': the client launches it and finds its pipe
// by the same file name as with '\\'.
TEST_F(FakeService, StartsFromAPathWrittenWithForwardSlashes) {
  AvClientOptions options = FakeOptions();
  if (options.servicePath.find('\\') == std::string::npos) GTEST_SKIP() << "paths here have one separator";
  for (char& c : options.servicePath) {
    if (c == '\\') c = '/';
  }
  AvClient client(options);
  EXPECT_EQ(StatusText(S_OK), StatusText(client.Start())) << client.FailureText();
  EXPECT_EQ(ServiceState::Connected, client.State());
}

TEST_F(FakeService, StartFailures) {
  {
    SCOPED_TRACE("no such executable");
    AvClientOptions options = FakeOptions();
    options.servicePath = vorel::testing::BinPath("NoSuchService");
    AvClient client(options);
    EXPECT_EQ(StatusText(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), StatusText(client.Start()));
    EXPECT_EQ(ServiceState::NotStarted, client.State());
  }
  {
    SCOPED_TRACE("the service ends before it listens");
    SetMode("exit");
    AvClient client(FakeOptions());
    const auto start = Clock::now();
    EXPECT_TRUE(FAILED(client.Start()));
    // The stand-in ends at once; 3 s are the margin for a loaded machine, below the 5 s connect
    // time-out that a connect which did not notice the end would run to.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000)) << "the connect did not notice the end";
    EXPECT_EQ(ServiceState::Died, client.State());
    EXPECT_EQ(3u, client.ExitCode());
    EXPECT_FALSE(vorel::testing::ProcessExists(client.ServiceProcessId()));
  }
}

}  // namespace
