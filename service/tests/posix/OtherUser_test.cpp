// A peer of another user: the service refuses it and goes on waiting for its host; a host refuses
// a pipe that another user serves. POSIX: a forked child takes another user id (needs root).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "ipc/INamedPipeClient.h"
#include "platform/LastError.h"
#include "platform/Pipe.h"
#include "testing/LaunchedService.h"
#include "testing/ListeningPipes.h"

namespace {

using vorel::testing::LaunchedService;
using vorel::testing::PipePathOf;
using vorel::testing::WaitUntilListening;

// Run as root (as in CI), so that a child can take another user id.
TEST(Service, PeerOfAnotherUserIsRefusedAndTheHostThenConnects) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  LaunchedService service;
  ASSERT_EQ(service.StartStatus(), S_OK);
  const std::string instance(service.Process().GetInstanceName());
  const std::string pipePath = PipePathOf(instance);
  ASSERT_TRUE(WaitUntilListening(pipePath));

  // The intruder: exit 0 when the service drops it, 1 when it was kept, 2 on a set-up failure.
  const pid_t intruder = ::fork();
  ASSERT_GE(intruder, 0);
  if (intruder == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    auto pipe = platform::Pipe::ConnectClient(pipePath.c_str(), 10000);
    if (!pipe) ::_exit(0);
    if (pipe->WaitReadable(10000) != 1) ::_exit(1);
    char byte;
    uint32_t read = 0;
    ::_exit(!pipe->Read(&byte, 1, &read) && GetLastError() == ERROR_BROKEN_PIPE ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(intruder, &status, 0), intruder);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_TRUE(service.Process().IsRunning());  // still waiting for its host
  EXPECT_TRUE(vorel::testing::PipeListening(pipePath));
  INamedPipeClient host(vorel::testing::kServiceWaitMs);
  host.SetName(instance.c_str());
  ASSERT_EQ(host.Open(), S_OK);
  const uint32_t command = 0;
  EXPECT_EQ(host.Write(&command, sizeof(command)), S_OK);
  ASSERT_EQ(host.Close(), S_OK);
  EXPECT_EQ(service.ExitCode(), 109);
}

// The other way round: a pipe name taken first by another user's process is no service of
// ours, and the host refuses it instead of sending it its commands.
TEST(Service, HostRefusesAPipeServedByAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to serve as another user";
  const std::string pipePath = PipePathOf(("Impostor." + std::to_string(::getpid())).c_str());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t impostor = ::fork();
  ASSERT_GE(impostor, 0);
  if (impostor == 0) {
    ::close(ready[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    auto server = platform::Pipe::CreateServer(pipePath.c_str(), 512);
    if (!server) ::_exit(3);
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
    server->Connect();  // takes the host's connection if the host accepts it
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  auto pipe = platform::Pipe::ConnectClient(pipePath.c_str(), 2000);
  EXPECT_EQ(pipe, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ::kill(impostor, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(impostor, &status, 0), impostor);
}

}  // namespace
