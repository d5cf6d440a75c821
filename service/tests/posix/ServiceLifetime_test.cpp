// How long the real service lives without a host: it ends when no host connects within the
// connect time-out, and when the process that started it has ended, also when that process ended
// before the service ran far enough to watch it; the end of only the thread that started it is
// no end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "protocol/AvProtocol.h"
#include "service/ConnectTimeout.h"
#include "service/tests/ServiceHost.h"
#include "testing/LaunchedService.h"
#include "testing/TestSystem.h"
#include "testing/WaitUntil.h"

namespace {

using Clock = std::chrono::steady_clock;
using vorel::testing::ScopedEnvironment;

// How soon the service must end once its parent has gone: at once (a few milliseconds). 5 s holds
// on a loaded machine and under the sanitizers, and stays far below the connect time-out (30 s).
constexpr int kExitWithinMs = 5000;
constexpr uint32_t kGetWidth = 10;

// Nobody connects: the service ends once the time-out has passed, with ERROR_SEM_TIMEOUT, and
// leaves no region. A host that connects in time is served however long it then stays idle.
TEST(ServiceLifetime, NoHostWithinTheConnectTimeoutEndsTheService) {
  constexpr int kTimeoutMs = 300;
  ScopedEnvironment timeout(kServiceConnectTimeoutVariable, std::to_string(kTimeoutMs));
  {
    const auto launched = Clock::now();
    vorel::testing::LaunchedService waiting;
    ASSERT_EQ(waiting.StartStatus(), S_OK);
    EXPECT_EQ(waiting.ExitCode(kTimeoutMs + kExitWithinMs), static_cast<int>(kServiceExitNoHost));
    EXPECT_GE(Clock::now() - launched, std::chrono::milliseconds(kTimeoutMs));
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + waiting.Instance()));
  }
  service::tests::ServiceHost host;
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kTimeoutMs));  // idle past the time-out
  EXPECT_EQ(host.Send(kGetWidth).length, 8u);
  EXPECT_EQ(host.Disconnect(), 109);
}

// The time-out named in the environment: a decimal count of milliseconds from 1; anything else
// leaves the default.
TEST(ServiceLifetime, ConnectTimeoutComesFromTheEnvironment) {
  const struct {
    const char* text;  // null: not set
    DWORD timeoutMs;
  } cases[] = {
      {nullptr, kServiceConnectTimeoutMs}, {"", kServiceConnectTimeoutMs},       {"1", 1},
      {"250", 250},                        {"4294967294", 4294967294u},         {"0", kServiceConnectTimeoutMs},
      {"-5", kServiceConnectTimeoutMs},    {"12x", kServiceConnectTimeoutMs},   {" 12", kServiceConnectTimeoutMs},
      {"4294967295", kServiceConnectTimeoutMs}, {"99999999999999999999", kServiceConnectTimeoutMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(not set)");
    if (c.text) {
      ScopedEnvironment variable(kServiceConnectTimeoutVariable, c.text);
      EXPECT_EQ(ConnectTimeoutFromEnvironment(), c.timeoutMs);
    } else {
      ::unsetenv(kServiceConnectTimeoutVariable);
      EXPECT_EQ(ConnectTimeoutFromEnvironment(), c.timeoutMs);
    }
  }
}

// Hosts that launch the service and die at once, many at the same time: most die before their
// service has even reached its entry function. Each service, handed to this process as the
// subreaper, ends at once as after a request to end (109), long before the connect time-out.
TEST(ServiceLifetime, ServiceOfALauncherThatDiedAtOnceEnds) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  ::unsetenv(kServiceConnectTimeoutVariable);
  constexpr int kLaunchers = 30;
  const std::string service = vorel::testing::BinPath("VorelAvSvc");
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);  // the services must not hold it
  for (int i = 0; i < kLaunchers; ++i) {
    const pid_t launcher = ::fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
      platform::LaunchedProcess launched;
      const int32_t pid = platform::LaunchProcess(service, &launched) ? static_cast<int32_t>(launched.processId) : 0;
      [[maybe_unused]] const ssize_t written = ::write(report[1], &pid, sizeof pid);
      ::_exit(0);
    }
  }
  ::close(report[1]);
  std::vector<pid_t> services;
  int32_t pid = 0;
  while (services.size() < kLaunchers && ::read(report[0], &pid, sizeof pid) == sizeof pid) services.push_back(pid);
  ::close(report[0]);
  ASSERT_EQ(services.size(), static_cast<size_t>(kLaunchers));

  const auto deadline = Clock::now() + std::chrono::milliseconds(kExitWithinMs);
  int endedAsRequested = 0, running = 0;
  std::vector<pid_t> launchers;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, WNOHANG);
    if (ended < 0) break;  // no child left
    if (ended == 0) {
      if (Clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (std::find(services.begin(), services.end(), ended) == services.end()) continue;  // a launcher
    if (WIFEXITED(status) && WEXITSTATUS(status) == 109) ++endedAsRequested;
  }
  for (pid_t left : services) {
    if (::kill(left, SIGKILL) == 0) ++running;
  }
  while (::waitpid(-1, nullptr, 0) > 0) {
  }
  EXPECT_EQ(running, 0) << "services of " << kLaunchers << " still running " << kExitWithinMs << " ms later";
  EXPECT_EQ(endedAsRequested, kLaunchers);
}

// The service of a host whose launching thread ends while the host goes on stays the host's: the
// system tells the service of that thread's end too, which it must take for no end.
TEST(ServiceLifetime, EndOfTheThreadThatStartedTheServiceIsNoEnd) {
  std::unique_ptr<vorel::testing::LaunchedService> service;
  std::thread([&] {
    service = std::make_unique<vorel::testing::LaunchedService>();
    // Listening, the service watches its parent: this thread's end is then told to it.
    EXPECT_TRUE(service->WaitUntilListening());
  }).join();
  ASSERT_TRUE(service);
  INamedPipeClient pipe;
  pipe.SetName(service->Instance().c_str());
  ASSERT_EQ(pipe.Open(), S_OK);
  uint8_t request[4];
  WriteLe32(kGetWidth, request);
  ASSERT_EQ(pipe.Write(request, sizeof request), S_OK);
  ASSERT_EQ(pipe.WaitReadable(service::tests::kTimeoutMs), S_OK);
  uint8_t reply[16];
  uint32_t size = sizeof reply;
  EXPECT_EQ(pipe.Read(reply, &size), S_OK);
  EXPECT_EQ(size, 8u);
  pipe.Close();
  EXPECT_EQ(service->ExitCode(kExitWithinMs), 109);
}

}  // namespace
