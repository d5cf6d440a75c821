// Fuzz target of the request path: the input is one request message, served by the service
// object's real message loop and Dispatch, in four states of the service.
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzEntries.h"
#include "ipc/INamedPipeClient.h"
#include "ipc/INamedPipeServer.h"
#include "protocol/AvProtocol.h"
#include "service/FfLocalPipeServer.h"
#include "testing/AudioMedia.h"

namespace vorel::fuzz {
namespace {

// The pipe server of the service, counting the replies it writes and their sizes.
class CountingPipeServer final : public INamedPipeServer {
 public:
  HRESULT Write(const void* data, uint32_t size) override {
    ++m_writes;
    if (size != kStatusReplyBytes && size != kValueReplyBytes) m_oddSize = size;
    return INamedPipeServer::Write(data, size);
  }
  void ResetCount() {
    m_writes = 0;
    m_oddSize = 0;
  }
  int Writes() const { return m_writes; }
  uint32_t OddSize() const { return m_oddSize; }

 private:
  int m_writes = 0;
  uint32_t m_oddSize = 0;  // a reply that is neither 4 nor 8 bytes long, 0 for none
};

class FuzzService final : public FfLocalPipeServer {
 public:
  FuzzService() { m_pipeServer = std::make_unique<CountingPipeServer>(); }
  CountingPipeServer& Pipe() { return static_cast<CountingPipeServer&>(*m_pipeServer); }

  // The previous host's connection goes; replies are then written to no one.
  HRESULT ClosePipe() { return m_pipeServer->Close(); }

  // One host connects, writes the message and leaves; the real loop serves it until the host's
  // end. Returns the loop's status.
  HRESULT ServeOneHost(const uint8_t* data, size_t size) {
    (void)ClosePipe();
    const std::string instance(GetInstanceName());
    std::thread host([&] {
      INamedPipeClient client;
      client.SetName(instance.c_str());
      if (client.Open() == S_OK) (void)client.Write(data, static_cast<uint32_t>(size));
    });
    HRESULT status = OpenPipe();
    if (status >= 0) status = Run();
    host.join();
    return status;
  }
};

enum class State { kNoMedia, kMediaOpen, kDecodingAhead, kAudioOnlyOpen };

// Requests that are slow by the host's own choice, not by a fault, are bounded so that each input
// stays quick: a ring of a few million small frames fits in memory (counts whose buffers cannot
// fit at all stay as they are), and a Wait is cut to a short time-out.
std::vector<uint8_t> Bounded(const uint8_t* data, size_t size) {
  std::vector<uint8_t> message(data, data + size);
  constexpr uint32_t kMostBuffers = 64;
  constexpr uint32_t kFitsInMemory = 1u << 24;
  constexpr uint32_t kLongestWaitMs = 50;
  if (size < kRequestInt32Bytes) return message;
  const auto command = static_cast<AvCommand>(ReadLe32(message.data()));
  uint32_t argument = ReadLe32(message.data() + kRequestCodeBytes);
  if (command == AvCommand::AllocateBuffers && argument > kMostBuffers && argument < kFitsInMemory) {
    argument = kMostBuffers;
  }
  if (command == AvCommand::Wait && argument > kLongestWaitMs) argument = kLongestWaitMs;
  WriteLe32(argument, message.data() + kRequestCodeBytes);
  return message;
}

void CheckOneReply(FuzzService& service, const char* route, State state) {
  CountingPipeServer& pipe = service.Pipe();
  FUZZ_CHECK(pipe.Writes() <= 1, "%s in state %d: %d replies to one request", route, static_cast<int>(state),
             pipe.Writes());
  FUZZ_CHECK(pipe.OddSize() == 0, "%s in state %d: a reply of %u bytes", route, static_cast<int>(state),
             pipe.OddSize());
}

// The service object and the small files, made once per process: video with audio, and audio
// alone.
struct Fixture {
  FuzzService* service;
  std::string media;
  std::string audio;
};

Fixture& TheFixture() {
  static Fixture* fixture = [] {
    OneDecoderThread();
    auto* made = new Fixture;  // lives until the process ends
    made->service = new FuzzService;
    (void)made->service->FfInProc::Initialize();
    made->media = vorel::testing::MediaFromArguments(
        "request-fuzz.mp4",
        "-f lavfi -i testsrc2=size=64x48:rate=10:duration=1 "
        "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 "
        "-c:v libx264 -preset ultrafast -g 4 -pix_fmt yuv420p -c:a aac -b:a 16k -ac 1");
    made->audio = vorel::testing::MediaFromArguments(
        "request-fuzz.m4a", "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -c:a aac -b:a 16k -ac 1");
    return made;
  }();
  return *fixture;
}

// Brings the service from no media to `state`. The handlers called here serve no request: they
// reply nothing.
void Enter(Fixture& fixture, State state) {
  FuzzService& service = *fixture.service;
  if (state == State::kMediaOpen || state == State::kDecodingAhead)
    FUZZ_CHECK(service.Open(fixture.media.c_str()) == S_OK, "cannot open %s", fixture.media.c_str());
  if (state == State::kAudioOnlyOpen)
    FUZZ_CHECK(SUCCEEDED(service.Open(fixture.audio.c_str())), "cannot open %s", fixture.audio.c_str());
  if (state == State::kDecodingAhead) {
    FUZZ_CHECK(service.AllocateBuffers(4) == S_OK, "AllocateBuffers(4)");
    FUZZ_CHECK(service.StartDecodeAhead() == S_OK, "StartDecodeAhead");
  }
}

void Leave(Fixture& fixture) {
  (void)fixture.service->StopDecodeAhead();
  (void)fixture.service->Close();
}

// Straight into Dispatch, on a copy exactly as long as the message, so that a read past its end
// shows. No host is connected, so the reply write fails; the handler's work is done all the same.
void DispatchExactCopy(FuzzService& service, const std::vector<uint8_t>& message, State state) {
  service.Pipe().ResetCount();
  std::vector<uint8_t> exact(message);
  (void)service.Dispatch(exact.empty() ? nullptr : exact.data(), static_cast<uint32_t>(exact.size()));
  CheckOneReply(service, "Dispatch", state);
}

constexpr State kStates[] = {State::kNoMedia, State::kMediaOpen, State::kDecodingAhead, State::kAudioOnlyOpen};

}  // namespace

int FuzzRequest(const uint8_t* data, size_t size) {
  Fixture& fixture = TheFixture();
  FuzzService& service = *fixture.service;
  const std::vector<uint8_t> message = Bounded(data, size);
  for (State state : kStates) {
    Enter(fixture, state);
    // Through the pipe and the message loop.
    service.Pipe().ResetCount();
    const HRESULT loop = service.ServeOneHost(message.data(), message.size());
    FUZZ_CHECK(IsBrokenPipe(loop), "the loop ended with 0x%08X", static_cast<unsigned>(loop));
    CheckOneReply(service, "the loop", state);
    DispatchExactCopy(service, message, state);
    Leave(fixture);
  }
  return 0;
}

// Input: byte 0 picks the state to start from; then records of a length byte and that many
// bytes (the last record takes what is left), one request message each.
int FuzzRequestSequence(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Fixture& fixture = TheFixture();
  const State state = kStates[data[0] % std::size(kStates)];
  Enter(fixture, state);
  (void)fixture.service->ClosePipe();
  for (size_t at = 1; at < size;) {
    const size_t length = std::min<size_t>(data[at], size - at - 1);
    DispatchExactCopy(*fixture.service, Bounded(data + at + 1, length), state);
    at += 1 + length;
  }
  Leave(fixture);
  return 0;
}

}  // namespace vorel::fuzz
