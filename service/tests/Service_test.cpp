// The service spine: the real executable started as a host starts it, and the service object.
#include <gtest/gtest.h>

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
#include "platform/Process.h"
#include "service/FfLocalPipeServer.h"
#include "testing/LaunchedService.h"
#include "testing/ListeningPipes.h"
#include "testing/MediaFiles.h"
#include "testing/TestSystem.h"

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
    EXPECT_EQ(instance, std::string("VorelAvSvc") + platform::ExecutableSuffix() + "." +
                            std::to_string(service.Process().GetProcessId()));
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

// Runs an executable of this build to its end with its standard output in a file under a
// directory of its own.
struct Finished {
  int exitCode = -1;
  std::string output;
  std::string instance;  // the instance name it had
};

int g_runs = 0;

Finished RunToEnd(const std::string& executable) {
  Finished result;
  const std::string outputPath = vorel::testing::CacheDir() + "/stdout." + std::to_string(++g_runs);
  const int output = vorel::testing::OpenInheritableOutput(outputPath);
  if (output >= 0) {
    // The child inherits standard output: point it at the file for the launch only.
    std::fflush(stdout);
    const int saved = vorel::testing::DuplicateDescriptor(1);
    vorel::testing::DuplicateDescriptorTo(output, 1);
    LaunchedService started(executable);
    vorel::testing::DuplicateDescriptorTo(saved, 1);
    vorel::testing::CloseDescriptor(saved);
    vorel::testing::CloseDescriptor(output);
    EXPECT_EQ(started.StartStatus(), S_OK);
    result.instance = started.Instance();
    result.exitCode = started.ExitCode();
    std::ifstream file(outputPath);
    std::stringstream text;
    text << file.rdbuf();
    result.output = text.str();
  }
  std::remove(outputPath.c_str());
  return result;
}

TEST(Service, FailedInitialisationPrintsTheMessageCreatesNoPipeAndExitsWithOne) {
  const Finished service = RunToEnd(vorel::testing::BinPath("VorelAvSvc-initfail"));
  EXPECT_EQ(service.exitCode, 1);
  EXPECT_EQ(service.output, "Fatal Error: MFC initialization failed\n");
  INamedPipeClient host(100);
  host.SetName(service.instance.c_str());
  EXPECT_EQ(host.Open(), kFileNotFound);
}

// The main job's host: starts the service beside it, connects, disconnects, reports 109.
TEST(Service, HelloHostSeesTheServiceEndWith109) {
  const Finished host = RunToEnd(vorel::testing::BinPath("vorel-hello-host"));
  EXPECT_EQ(host.exitCode, 0);
  EXPECT_NE(host.output.find("instance name: VorelAvSvc."), std::string::npos) << host.output;
  EXPECT_NE(host.output.find("service exit code: 109\n"), std::string::npos) << host.output;
}

// The service object of this test process: its pipe is named after the test binary.
TEST(ServiceObject, InitializeReturnsOnlyOnceAHostHasConnected) {
  auto server = std::make_unique<FfLocalPipeServer>();
  const std::string instance(server->GetInstanceName());
  const std::string self = platform::ModulePath();
  const std::string ownName = self.substr(self.rfind(platform::PathSeparator()) + 1);
  EXPECT_EQ(instance, ownName + "." + std::to_string(platform::CurrentProcessId()));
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
  EXPECT_FALSE(vorel::testing::PipeListening(PipePathOf(server.GetInstanceName().str())));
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
