// The service spine: the real executable started as a host starts it, and the service object.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "ipc/INamedPipeClient.h"
#include "platform/LastError.h"
#include "platform/Pipe.h"
#include "platform/tests/ListeningPipes.h"
#include "service/FfLocalPipeServer.h"
#include "testing/LaunchedService.h"

namespace {

constexpr HRESULT kBrokenPipe = static_cast<HRESULT>(0x8007006Du);
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);

using vorel::testing::LaunchedService;
using vorel::testing::PipePathOf;
using vorel::testing::WaitUntilListening;

TEST(Service, PipeIsNamedAfterTheInstanceAndTheHostsEndGivesExit109) {
  // The host may leave without a command, or after messages that the loop drops.
  for (int messages : {0, 3}) {
    SCOPED_TRACE(messages);
    LaunchedService service;
    ASSERT_EQ(service.StartStatus(), S_OK);
    const std::string instance(service.Process().GetInstanceName());
    EXPECT_EQ(instance, "VorelAvSvc." + std::to_string(service.Process().GetProcessId()));
    ASSERT_TRUE(service.WaitUntilListening());

    INamedPipeClient host(vorel::testing::kServiceWaitMs);
    host.SetName(instance.c_str());
    ASSERT_EQ(host.Open(), S_OK);
    // Once the service has taken its host it listens no more, so a second client is refused:
    // the name is there, its one instance is busy.
    ASSERT_TRUE(service.WaitUntilListening(false));
    INamedPipeClient second(100);
    second.SetName(instance.c_str());
    EXPECT_EQ(second.Open(), static_cast<HRESULT>(0x800700E7u));  // ERROR_PIPE_BUSY
    for (int i = 0; i < messages; ++i) {
      const uint32_t command[2] = {6, static_cast<uint32_t>(i)};
      ASSERT_EQ(host.Write(command, sizeof(command)), S_OK);
    }
    EXPECT_TRUE(service.Process().IsRunning());
    ASSERT_EQ(host.Close(), S_OK);
    EXPECT_EQ(service.ExitCode(), 109);
  }
}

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
  EXPECT_TRUE(testsupport::PipeListening(pipePath));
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

// Runs an executable of this build to its end with its standard output in a file under a
// directory of its own.
struct Finished {
  int exitCode = -1;
  std::string output;
  std::string instance;  // the instance name it had
};

Finished RunToEnd(const char* executable) {
  Finished result;
  char directory[] = "/tmp/service_tests.XXXXXX";
  if (!::mkdtemp(directory)) {
    ADD_FAILURE() << "no temporary directory";
    return result;
  }
  const std::string outputPath = std::string(directory) + "/stdout";
  const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (output >= 0) {
    // The child inherits standard output: point it at the file for the launch only.
    std::fflush(stdout);
    const int saved = ::dup(1);
    ::dup2(output, 1);
    LaunchedService started(executable);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(output);
    EXPECT_EQ(started.StartStatus(), S_OK);
    result.instance = started.Instance();
    result.exitCode = started.ExitCode();
    std::ifstream file(outputPath);
    std::stringstream text;
    text << file.rdbuf();
    result.output = text.str();
  }
  std::remove(outputPath.c_str());
  ::rmdir(directory);
  return result;
}

TEST(Service, FailedInitialisationPrintsTheMessageCreatesNoPipeAndExitsWithOne) {
  const Finished service = RunToEnd(VOREL_INITFAIL_SERVICE_PATH);
  EXPECT_EQ(service.exitCode, 1);
  EXPECT_EQ(service.output, "Fatal Error: MFC initialization failed\n");
  INamedPipeClient host(100);
  host.SetName(service.instance.c_str());
  EXPECT_EQ(host.Open(), kFileNotFound);
}

// The main job's host: starts the service beside it, connects, disconnects, reports 109.
TEST(Service, HelloHostSeesTheServiceEndWith109) {
  const Finished host = RunToEnd(VOREL_HELLO_HOST_PATH);
  EXPECT_EQ(host.exitCode, 0);
  EXPECT_NE(host.output.find("instance name: VorelAvSvc."), std::string::npos) << host.output;
  EXPECT_NE(host.output.find("service exit code: 109\n"), std::string::npos) << host.output;
}

// The service object of this test process: its pipe is named after the test binary.
TEST(ServiceObject, InitializeReturnsOnlyOnceAHostHasConnected) {
  auto server = std::make_unique<FfLocalPipeServer>();
  const std::string instance(server->GetInstanceName());
  EXPECT_EQ(instance, "service_tests." + std::to_string(::getpid()));
  std::future<HRESULT> initialized = std::async(std::launch::async, [&] { return server->Initialize(); });
  ASSERT_TRUE(WaitUntilListening(PipePathOf(instance)));
  // Nothing may happen here, and no event could show that it did not: a stated 100 ms in which
  // Initialize must not return while it listens without a host.
  EXPECT_EQ(initialized.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
      << "Initialize returned without a host";
  INamedPipeClient host(vorel::testing::kServiceWaitMs);
  host.SetName(instance.c_str());
  ASSERT_EQ(host.Open(), S_OK);
  EXPECT_EQ(initialized.get(), S_OK);

  // Taking the service object down writes nothing to the pipe: the host only sees the end.
  server.reset();
  uint32_t length = 0;
  EXPECT_EQ(host.ReadMessage(&length), kBrokenPipe);
}

TEST(ServiceObject, RunEndsWithBrokenPipeAndNothingIsLeftAfterUninitialize) {
  FfLocalPipeServer server;
  std::thread hostThread([instance = server.GetInstanceName()] {
    INamedPipeClient host(vorel::testing::kServiceWaitMs);
    host.SetName(instance);
    if (host.Open() != S_OK) return;
    const uint32_t command = 10;
    static_cast<void>(host.Write(&command, sizeof(command)));
  });
  ASSERT_EQ(server.Initialize(), S_OK);
  hostThread.join();
  EXPECT_EQ(server.Run(), kBrokenPipe);
  EXPECT_EQ(server.Uninitialize(), S_OK);
  EXPECT_EQ(server.OpenPipe(), E_POINTER);
  EXPECT_EQ(server.Run(), E_POINTER);
  EXPECT_FALSE(testsupport::PipeListening(PipePathOf(server.GetInstanceName().str())));
}

TEST(ServiceObject, PipeThatCannotBeCreatedFailsInitialize) {
  FfLocalPipeServer server;
  const std::string pipePath = PipePathOf(server.GetInstanceName().str());
  auto holder = platform::Pipe::CreateServer(pipePath.c_str(), 512);
  ASSERT_NE(holder, nullptr);
  const HRESULT status = server.Initialize();
  EXPECT_EQ(status, static_cast<HRESULT>(0x800700E7u));  // ERROR_PIPE_BUSY
  EXPECT_EQ(static_cast<uint32_t>(status) & 0xFFFFu, 231u);  // the exit code it would give
}

}  // namespace
