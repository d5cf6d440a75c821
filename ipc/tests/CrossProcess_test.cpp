// Across processes: a child launched from this test binary plays the host. It opens the parent's
// pipe and shared memory by name, exchanges messages around the 512-byte pipe buffer both ways,
// and reads and writes a frame-sized block of the shared memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ipc/INamedPipeClient.h"
#include "ipc/INamedPipeServer.h"
#include "ipc/ISharedMemory.h"
#include "platform/Pipe.h"
#include "platform/Process.h"
#include "platform/Sync.h"
#include "testing/TestSystem.h"

namespace {

// The child learns the instance name from its environment: a launch passes no arguments.
constexpr char kHostVariable[] = "VOREL_CROSS_PROCESS_HOST";

constexpr uint32_t kMessageSizes[] = {512, 513, 5000};
constexpr uint32_t kFrameSize = 1920 * 3 * 1080;  // one 1080p BGR24 frame, rows already 4-aligned

void SetHostVariable(const char* value) {
  if (value) {
    vorel::testing::SetEnvironment(kHostVariable, value);
  } else {
    vorel::testing::UnsetEnvironment(kHostVariable);
  }
}

unsigned char PatternByte(uint32_t index, uint32_t seed) {
  return static_cast<unsigned char>((index * 31u + seed * 7u + (index >> 8)) & 0xFF);
}

std::vector<unsigned char> Pattern(uint32_t size, uint32_t seed) {
  std::vector<unsigned char> bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = PatternByte(i, seed);
  return bytes;
}

// What the host reports in its last message.
struct HostReport {
  uint32_t learnedSize;    // the region's size as the host's Map learned it
  uint32_t frameMatches;   // 1 when the host saw the parent's frame byte for byte
};

// Exit codes of the host: 0 success, otherwise the step that failed.
enum HostFailure { kHostOk = 0, kPipeOpen = 10, kMessage = 20, kEcho = 30, kMemory = 40, kReport = 50 };

// The host's side: each boundary-sized message out and its echo back, then the frame.
int RunHost(const std::string& name) {
  INamedPipeClient pipe(10000);
  pipe.SetName(name.c_str());
  if (FAILED(pipe.Open())) return kPipeOpen;
  for (uint32_t size : kMessageSizes) {
    const std::vector<unsigned char> message = Pattern(size, size);
    if (pipe.Write(message.data(), size) != S_OK) return kMessage;
    uint32_t length = 0;
    if (pipe.ReadMessage(&length) != S_OK || length != size ||
        std::memcmp(pipe.GetBuffer(), message.data(), size) != 0)
      return kEcho;
  }
  ISharedMemory memory;
  memory.SetName(name.c_str());
  if (FAILED(memory.Open()) || FAILED(memory.Map())) return kMemory;
  std::vector<unsigned char> frame(kFrameSize);
  if (memory.Read(frame.data(), kFrameSize) != S_OK) return kMemory;
  const std::vector<unsigned char> expected = Pattern(kFrameSize, 1);
  HostReport report{0, frame == expected ? 1u : 0u};
  // The host's Map learns the size from the view: the region rounded up to whole pages.
  report.learnedSize = static_cast<uint32_t>(platform::QueryViewSize(memory.GetView()));
  const std::vector<unsigned char> answer = Pattern(kFrameSize, 2);
  if (memory.Write(answer.data(), kFrameSize) != S_OK) return kMemory;
  if (pipe.Write(&report, sizeof(report)) != S_OK) return kReport;
  uint32_t length = 0;
  // The parent's end closing is the end of the exchange.
  return IsBrokenPipe(pipe.ReadMessage(&length)) ? kHostOk : kReport;
}

[[maybe_unused]] const bool kRanAsHost = [] {
  const char* name = std::getenv(kHostVariable);
  if (!name || !*name) return false;
  platform::ExitProcess(static_cast<uint32_t>(RunHost(name)));
}();

std::string InstanceName() {
  return "CrossProcess_test." + std::to_string(platform::CurrentProcessId());
}

TEST(CrossProcess, HostInAnotherProcessExchangesMessagesAndAFrameByName) {
  const std::string name = InstanceName();
  ISharedMemory memory;
  memory.SetName(name.c_str());
  ASSERT_EQ(memory.Create(kFrameSize, 0), S_OK);
  ASSERT_EQ(memory.Map(), S_OK);
  const std::vector<unsigned char> frame = Pattern(kFrameSize, 1);
  ASSERT_EQ(memory.Write(frame.data(), 0), S_OK);

  SetHostVariable(name.c_str());
  platform::LaunchedProcess launched;
  const bool started = platform::LaunchProcess(platform::ModulePath(), &launched);
  SetHostVariable(nullptr);
  ASSERT_TRUE(started);
  platform::UniqueProcess host(launched.process);

  INamedPipeServer pipe;
  pipe.SetName(name.c_str());
  // Open waits for a client without a time-out: should the host never come, a client of the
  // test's own connects after a while, so that the test fails instead of hanging.
  auto hostConnected = platform::Event::Create(true, false);
  ASSERT_NE(hostConnected, nullptr);
  std::thread watchdog([&] {
    if (hostConnected->Wait(20000) == platform::WaitResult::Timeout)
      platform::Pipe::ConnectClient(pipe.GetName(), 1000);
  });
  const HRESULT opened = pipe.Open();
  hostConnected->Set();
  watchdog.join();
  ASSERT_EQ(opened, S_OK);
  for (uint32_t size : kMessageSizes) {
    SCOPED_TRACE(size);
    uint32_t length = 0;
    ASSERT_EQ(pipe.ReadMessage(&length), S_OK);
    ASSERT_EQ(length, size);
    EXPECT_EQ(std::memcmp(pipe.GetBuffer(), Pattern(size, size).data(), size), 0);
    ASSERT_EQ(pipe.Write(pipe.GetBuffer(), length), S_OK);
  }
  uint32_t length = 0;
  ASSERT_EQ(pipe.ReadMessage(&length), S_OK);
  ASSERT_EQ(length, sizeof(HostReport));
  HostReport report{};
  std::memcpy(&report, pipe.GetBuffer(), sizeof(report));
  EXPECT_EQ(report.frameMatches, 1u);
  const uint32_t page = platform::PageSize();
  EXPECT_EQ(report.learnedSize, (kFrameSize + page - 1) / page * page);
  std::vector<unsigned char> answer(kFrameSize);
  ASSERT_EQ(memory.Read(answer.data(), 0), S_OK);
  EXPECT_TRUE(answer == Pattern(kFrameSize, 2)) << "the host's writes reach the parent's view";
  EXPECT_EQ(pipe.Close(), S_OK);

  ASSERT_EQ(platform::WaitProcess(host.get(), 30000), platform::ProcessWait::Ended);
  uint32_t exitCode = 1;
  ASSERT_TRUE(platform::GetProcessExitCode(host.get(), &exitCode));
  EXPECT_EQ(exitCode, static_cast<uint32_t>(kHostOk));
}

}  // namespace
