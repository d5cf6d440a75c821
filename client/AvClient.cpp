#include "client/AvClient.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <filesystem>
#include <type_traits>
#include <vector>

#include "client/InterruptTargets.h"
#include "client/ServiceLocation.h"
#include "ipc/ILocalProcess.h"
#include "ipc/INamedPipeClient.h"
#include "ipc/ISharedMemory.h"
#include "platform/Pipe.h"
#include "platform/SharedMemory.h"
#include "protocol/AvProtocol.h"

namespace vorelav {

// The public header's statuses are the system's own.
static_assert(kOk == S_OK && kFalse == S_FALSE && kNumberedByTime == kStatusNumberedByTime && kFail == E_FAIL);
static_assert(kNoStream == kStatusNoStream && kInvalidArgument == E_INVALIDARG && kOutOfMemory == E_OUTOFMEMORY);
static_assert(kWaitTimedOut == kStatusWaitTimedOut && kBrokenPipeStatus == HRESULT_BROKEN_PIPE);
static_assert(kFileNotFoundStatus == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
static_assert(kReplyTimeoutStatus == HRESULT_FROM_WIN32(WAIT_TIMEOUT));
static_assert(kNotConnectedStatus == HRESULT_FROM_WIN32(ERROR_PIPE_NOT_CONNECTED));
static_assert(kPipeTakenStatus == HRESULT_FROM_WIN32(ERROR_PIPE_BUSY));
static_assert(kInvalidDataStatus == HRESULT_FROM_WIN32(ERROR_INVALID_DATA));

namespace {

constexpr const char* kPipeTakenText = "had its pipe taken by another client, which connected first";

// The connect is retried in short slices so that a service that dies before it listens is
// noticed at once instead of after the whole connect time-out.
constexpr DWORD kConnectSliceMs = 50;
// After the kill, the end of the process is awaited this long at most.
constexpr DWORD kKillWaitMs = 5000;
// A reply is 4 or 8 bytes; a longer message is read into a larger buffer only to be refused.
constexpr uint32_t kReplyBufferBytes = 2 * kMaxReplyBytes;

std::string ExitText(uint32_t exitCode) {
  std::string text = "exit code " + std::to_string(exitCode);
  if (exitCode > 128 && exitCode < 128 + 65) text += ", signal " + std::to_string(exitCode - 128);
  return text;
}

}  // namespace

std::string CommandName(uint32_t code) {
  if (const AvCommandInfo* command = FindAvCommand(code)) return command->name;
  return "command " + std::to_string(code);
}

struct AvClient::Channel {
  ILocalProcess process;
  INamedPipeClient pipe;
  ISharedMemory region;
};

AvClient::AvClient(AvClientOptions options)
    : m_options(std::move(options)),
      m_servicePath(m_options.servicePath.empty() ? client::DefaultServicePath() : m_options.servicePath),
      m_channel(std::make_unique<Channel>()) {}

AvClient::~AvClient() { Shutdown(); }

HRESULT AvClient::Start() {
  if (m_state == ServiceState::Connected) return S_FALSE;
  m_failure.clear();
  m_exitCode = 0;
  m_answered = false;
  std::error_code error;
  if (!std::filesystem::is_regular_file(m_servicePath, error)) {
    m_failure = "service executable not found: " + m_servicePath;
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  std::string path = m_servicePath;
  m_channel->process.Reset();
  m_channel->process.SetPath(path.data());
  {
    // No interruption ends this process between the launch and the registration, which would
    // leave the service unregistered and running.
    client::InterruptHold hold;
    const HRESULT started = m_channel->process.Start();
    if (FAILED(started)) {
      m_failure = "cannot launch " + m_servicePath;
      return started;
    }
    m_processId = m_channel->process.GetProcessId();
    // An interruption kills the service, which then cannot remove its region's name: the handler
    // does.
    client::AddInterruptTarget(m_processId, m_channel->process.GetInstanceName().str().c_str());
  }
  m_state = ServiceState::Connected;

  m_channel->pipe.SetName(m_channel->process.GetInstanceName());
  m_channel->pipe.SetConnectTimeout(kConnectSliceMs);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.connectTimeoutMs);
  for (;;) {
    const HRESULT connected = m_channel->pipe.Open();
    if (SUCCEEDED(connected)) return S_OK;
    // The service takes one client, the first of its user to connect: a busy pipe serves another
    // one, which will not let go of it.
    if (connected == kPipeTakenStatus) return Abandon(ServiceState::PipeTaken, kPipeTakenStatus, kPipeTakenText);
    // "Nobody listens yet" (the name may be bound but not listening yet) is worth waiting for;
    // nothing else gets better.
    if (connected != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
      return Abandon(ServiceState::Died, connected, "refused the connection");
    }
    if (!m_channel->process.IsRunning()) {
      return Abandon(ServiceState::Died, connected, "ended before accepting the connection");
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return Abandon(ServiceState::TimedOut, kReplyTimeoutStatus,
                     "did not accept the connection within " + std::to_string(m_options.connectTimeoutMs) + " ms");
    }
  }
}

HRESULT AvClient::Shutdown() {
  if (m_state != ServiceState::Connected) return S_FALSE;
  UnmapRegion();
  m_channel->pipe.Close();  // the service's next read fails with a broken pipe and it exits
  EndProcess(m_options.exitTimeoutMs);
  m_state = ServiceState::Exited;
  return S_OK;
}

void AvClient::EndProcess(DWORD graceMs) {
  const std::string instance = m_channel->process.GetInstanceName().str();
  bool ended = m_channel->process.Wait(graceMs) == S_OK;
  if (!ended) {
    client::KillChild(m_processId);
    ended = m_channel->process.Wait(kKillWaitMs) == S_OK;
  }
  // A service that was killed, or died, had no chance to remove its region's name; the region
  // would stay in memory for good. It carries the ended service's own id, so nobody else uses it.
  if (ended) (void)platform::SharedMemoryObject::RemoveName(instance);
  client::RemoveInterruptTarget(m_processId);
  uint32_t exitCode = 0;
  if (SUCCEEDED(m_channel->process.GetExitCode(&exitCode))) m_exitCode = exitCode;
  m_channel->process.Reset();  // releases the reaped process's handle
}

HRESULT AvClient::Abandon(ServiceState state, HRESULT status, const std::string& reason) {
  UnmapRegion();
  m_channel->pipe.Close();
  // A service that broke the pipe is usually gone already; one that hangs is killed at once.
  EndProcess(state == ServiceState::TimedOut || state == ServiceState::PipeTaken ? 0 : 200);
  m_state = state;
  // The end of a service whose pipe another client took is this client's own kill: no news.
  m_failure = state == ServiceState::PipeTaken ? reason : reason + " (" + ExitText(m_exitCode) + ")";
  return status;
}

HRESULT AvClient::AbandonBrokenPipe(HRESULT status, const std::string& reason) {
  // A connection the service reset before answering anything: queued while it listened, and
  // dropped when it took another client first, which holds the pipe still.
  if (!m_answered && platform::Pipe::InstanceTaken(m_channel->pipe.GetName())) {
    return Abandon(ServiceState::PipeTaken, kPipeTakenStatus, kPipeTakenText);
  }
  return Abandon(ServiceState::Died, status, reason);
}

HRESULT AvClient::Request(uint32_t code, const void* argument, uint32_t argumentBytes, DWORD timeoutMs,
                          uint32_t* value) {
  if (m_state != ServiceState::Connected) return kNotConnectedStatus;
  const uint32_t replyBytes = AvReplyBytes(code);
  std::vector<uint8_t> message(kRequestCodeBytes);
  message.reserve(kRequestCodeBytes + argumentBytes);
  WriteLe32(code, message.data());
  if (argumentBytes > 0) {
    const auto* bytes = static_cast<const uint8_t*>(argument);
    message.insert(message.end(), bytes, bytes + argumentBytes);
  }
  // The command's name is spelt out only for a failure's reason, never on the way of a reply.
  const auto name = [code] { return CommandName(code); };
  const HRESULT written = m_channel->pipe.Write(message.data(), static_cast<uint32_t>(message.size()));
  if (FAILED(written)) return AbandonBrokenPipe(written, "died before " + name());

  const HRESULT ready = m_channel->pipe.WaitReadable(timeoutMs);
  if (ready == E_ABORT) {
    return Abandon(ServiceState::TimedOut, kReplyTimeoutStatus,
                   "did not answer " + name() + " within " + std::to_string(timeoutMs) + " ms");
  }
  if (FAILED(ready)) return AbandonBrokenPipe(ready, "died during " + name());

  uint8_t reply[kReplyBufferBytes];
  uint32_t size = sizeof reply;
  const HRESULT read = m_channel->pipe.Read(reply, &size);
  if (IsBrokenPipe(read)) return AbandonBrokenPipe(HRESULT_BROKEN_PIPE, "died during " + name());
  if (FAILED(read) || size != replyBytes) {
    return Abandon(ServiceState::Died, kInvalidDataStatus,
                   "gave a malformed reply to " + name() + " (" + std::to_string(size) + " bytes)");
  }
  m_answered = true;
  if (value) *value = replyBytes == kValueReplyBytes ? ReadLe32(reply + kStatusReplyBytes) : 0;
  return static_cast<HRESULT>(ReadLe32(reply));
}

template <typename Command>
HRESULT AvClient::Call(Command command, DWORD timeoutMs, uint32_t* value) {
  static_assert(std::is_same_v<Command, AvCommand>);
  return Request(static_cast<uint32_t>(command), nullptr, 0, timeoutMs, value);
}

template <typename Command>
HRESULT AvClient::Call(Command command, int32_t argument, DWORD timeoutMs, uint32_t* value) {
  static_assert(std::is_same_v<Command, AvCommand>);
  uint8_t bytes[kRequestInt32Bytes - kRequestCodeBytes];
  WriteLe32(static_cast<uint32_t>(argument), bytes);
  return Request(static_cast<uint32_t>(command), bytes, sizeof bytes, timeoutMs, value);
}

template <typename Command>
HRESULT AvClient::Call(Command command, int32_t first, int32_t second, DWORD timeoutMs, uint32_t* value) {
  static_assert(std::is_same_v<Command, AvCommand>);
  uint8_t bytes[kRequestInt32PairBytes - kRequestCodeBytes];
  WriteLe32(static_cast<uint32_t>(first), bytes);
  WriteLe32(static_cast<uint32_t>(second), bytes + 4);
  return Request(static_cast<uint32_t>(command), bytes, sizeof bytes, timeoutMs, value);
}

template <typename Command>
HRESULT AvClient::GetInt(Command command, int32_t* value) {
  if (!value) return E_POINTER;
  uint32_t raw = 0;
  const HRESULT status = Call(command, m_options.replyTimeoutMs, &raw);
  // The value is defined only when the status is not negative.
  if (SUCCEEDED(status)) *value = static_cast<int32_t>(raw);
  return status;
}

HRESULT AvClient::Open(const std::string& path) {
  if (path.find('\0') != std::string::npos) return E_INVALIDARG;
  // The service makes a new region for every file and refuses while its old one exists.
  if (m_fileOpen) (void)Close();
  UnmapRegion();
  m_width = m_height = m_bitsPerPixel = 0;
  const HRESULT status = Request(static_cast<uint32_t>(AvCommand::Open), path.c_str(),
                                 static_cast<uint32_t>(path.size() + 1), m_options.longReplyTimeoutMs, nullptr);
  m_openReply = status;
  if (FAILED(status)) return status;
  m_fileOpen = true;
  if (const HRESULT mapped = MapRegion(); FAILED(mapped)) return mapped;
  // Learn the geometry of the frames the mapping will hold. A file without video answers the
  // width with kStatusNoStream; the open then counts as audio only, whatever success the reply gave.
  HRESULT got = GetWidth(&m_width);
  if (got == kStatusNoStream) {
    m_width = 0;
    return S_FALSE;
  }
  if (SUCCEEDED(got)) got = GetHeight(&m_height);
  if (SUCCEEDED(got)) got = GetBitsPerPixel(&m_bitsPerPixel);
  if (FAILED(got)) {
    m_width = m_height = m_bitsPerPixel = 0;
    return got;
  }
  return status;
}

HRESULT AvClient::MapRegion() {
  m_channel->region.SetName(m_channel->process.GetInstanceName());
  HRESULT status = m_channel->region.Open();
  if (SUCCEEDED(status)) status = m_channel->region.Map();
  if (FAILED(status)) {
    m_channel->region.Release();
    return status;
  }
  m_regionSize = platform::QueryViewSize(m_channel->region.GetView());
  return S_OK;
}

void AvClient::UnmapRegion() {
  m_channel->region.Release();
  m_regionSize = 0;
}

HRESULT AvClient::Close() {
  const HRESULT status = Call(AvCommand::Close, m_options.replyTimeoutMs);
  m_fileOpen = false;
  UnmapRegion();
  m_width = m_height = m_bitsPerPixel = 0;
  return status;
}

HRESULT AvClient::AllocateBuffers(int32_t count) {
  return Call(AvCommand::AllocateBuffers, count, m_options.replyTimeoutMs);
}

HRESULT AvClient::StartDecodeAhead() { return Call(AvCommand::StartDecodeAhead, m_options.replyTimeoutMs); }

HRESULT AvClient::StopDecodeAhead() { return Call(AvCommand::StopDecodeAhead, m_options.replyTimeoutMs); }

HRESULT AvClient::DestroyStopEvent() { return Call(AvCommand::DestroyStopEvent, m_options.replyTimeoutMs); }

HRESULT AvClient::Seek(int32_t frameNumber) { return Call(AvCommand::Seek, frameNumber, m_options.replyTimeoutMs); }

HRESULT AvClient::SetFrameNumbering(AvFrameNumbering numbering) {
  return Call(AvCommand::SetFrameNumbering, static_cast<int32_t>(numbering), m_options.replyTimeoutMs);
}

HRESULT AvClient::SetPixelFormat(AvPixelFormat layout) {
  return Call(AvCommand::SetPixelFormat, static_cast<int32_t>(layout), m_options.replyTimeoutMs);
}

HRESULT AvClient::SetOutputSize(int32_t width, int32_t height) {
  if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) return E_INVALIDARG;
  return Call(AvCommand::SetOutputSize, PackOutputSize(width, height), m_options.replyTimeoutMs);
}

HRESULT AvClient::SetConversion(AvConversion conversion) {
  return Call(AvCommand::SetConversion, static_cast<int32_t>(conversion), m_options.replyTimeoutMs);
}

HRESULT AvClient::SetOrientation(AvOrientation orientation) {
  return Call(AvCommand::SetOrientation, static_cast<int32_t>(orientation), m_options.replyTimeoutMs);
}

HRESULT AvClient::Wait(DWORD timeoutMs) {
  // The reply comes after the service's own wait; a wait without end is bounded here.
  const uint64_t bound = timeoutMs == INFINITE ? m_options.longReplyTimeoutMs
                                               : static_cast<uint64_t>(timeoutMs) + m_options.replyTimeoutMs;
  return Call(AvCommand::Wait, static_cast<int32_t>(timeoutMs),
               static_cast<DWORD>(std::min<uint64_t>(bound, INFINITE - 1)));
}

HRESULT AvClient::Fetch(int32_t frameNumber, FrameView* frame) {
  if (!frame) return E_POINTER;
  const HRESULT status = Call(AvCommand::Fetch, frameNumber, m_options.replyTimeoutMs, nullptr);
  if (FAILED(status)) return status;
  FrameView view = FrameShape();
  view.pixels = static_cast<const uint8_t*>(m_channel->region.GetView());
  if (!view.pixels || view.width <= 0 || view.height <= 0 || view.Size() > m_regionSize) {
    return kInvalidDataStatus;  // a frame the mapping cannot hold
  }
  *frame = view;
  return status;
}

FrameView AvClient::FrameShape() const {
  FrameView shape;
  shape.width = m_width;
  shape.height = m_height;
  shape.bitsPerPixel = m_bitsPerPixel;
  shape.stride = FrameStride(m_width, m_bitsPerPixel);
  return shape;
}

HRESULT AvClient::GetWidth(int32_t* value) { return GetInt(AvCommand::GetWidth, value); }
HRESULT AvClient::GetHeight(int32_t* value) { return GetInt(AvCommand::GetHeight, value); }
HRESULT AvClient::GetBitsPerPixel(int32_t* value) { return GetInt(AvCommand::GetBitsPerPixel, value); }
HRESULT AvClient::GetFrameCount(int32_t* value) { return GetInt(AvCommand::GetFrameCount, value); }
HRESULT AvClient::GetCodecTag(int32_t* value) { return GetInt(AvCommand::GetCodecTag, value); }
HRESULT AvClient::GetChannels(int32_t* value) { return GetInt(AvCommand::GetChannels, value); }
HRESULT AvClient::GetSampleRate(int32_t* value) { return GetInt(AvCommand::GetSampleRate, value); }
HRESULT AvClient::GetAudioDuration(int32_t* value) { return GetInt(AvCommand::GetAudioDuration, value); }

HRESULT AvClient::GetFrameRate(float* value) {
  if (!value) return E_POINTER;
  uint32_t raw = 0;
  const HRESULT status = Call(AvCommand::GetFrameRate, m_options.replyTimeoutMs, &raw);
  if (SUCCEEDED(status)) *value = std::bit_cast<float>(raw);
  return status;
}

HRESULT AvClient::ReadAudio(AudioBlock* block, const std::function<void(int64_t, int64_t)>& progress) {
  if (!block) return E_POINTER;
  AudioBlock received;
  int64_t total = -1;  // unknown until the first chunk's header has been read
  int64_t done = 0;
  while (total < 0 || done < total) {
    uint32_t chunk = 0;
    // The first transfer decodes the whole stream before it answers.
    const DWORD timeout = total < 0 ? m_options.longReplyTimeoutMs : m_options.replyTimeoutMs;
    const HRESULT status = Call(AvCommand::ReadAudio, timeout, &chunk);
    if (FAILED(status)) return status;
    const auto* view = static_cast<const uint8_t*>(m_channel->region.GetView());
    if (!view || chunk == 0 || chunk > kAudioChunkBytes || chunk > m_regionSize) return kInvalidDataStatus;
    if (total < 0) {
      if (const HRESULT parsed = ParseAudioHeader(view, chunk, &received.header); FAILED(parsed)) return parsed;
      total = received.header.blockBytes;
      received.bytes.resize(static_cast<size_t>(total));
    }
    const auto n = static_cast<uint32_t>(std::min<int64_t>(chunk, total - done));
    if (const HRESULT copied = m_channel->region.Read(received.bytes.data() + done, n); FAILED(copied)) return copied;
    done += n;
    if (progress) progress(done, total);
  }
  *block = std::move(received);
  return S_OK;
}

HRESULT AvClient::GetFrameTime(int32_t frameNumber, int64_t* microseconds) {
  if (!microseconds) return E_POINTER;
  const HRESULT status = Call(AvCommand::GetFrameTime, frameNumber, m_options.replyTimeoutMs);
  if (FAILED(status)) return status;
  const auto* view = static_cast<const uint8_t*>(m_channel->region.GetView());
  if (!view || m_regionSize < kFrameTimeBytes) return kInvalidDataStatus;
  *microseconds = ReadLe64(view);
  return status;
}

HRESULT AvClient::GetFrameTimes(int32_t first, int32_t count, std::vector<int64_t>* microseconds) {
  if (!microseconds) return E_POINTER;
  if (count < 0) return E_INVALIDARG;
  // The region holds a frame or an audio chunk, whichever is larger (its view is rounded up to
  // whole pages). Without a mapping the service's own answer (no file, no video) is what the
  // caller gets.
  const uint64_t regionBytes = std::min<uint64_t>(m_regionSize, std::max<uint64_t>(FrameShape().Size(), kAudioChunkBytes));
  const auto perRequest = static_cast<int32_t>(std::clamp<uint64_t>(regionBytes / kFrameTimeBytes, 1, INT32_MAX));
  std::vector<int64_t> times;
  times.reserve(static_cast<size_t>(count));
  HRESULT status = S_OK;
  int32_t done = 0;
  do {  // once even for no frames, so that the service checks the range
    const int32_t n = std::min(perRequest, count - done);
    uint32_t written = 0;
    status = Call(AvCommand::GetFrameTimes, first + done, n, m_options.replyTimeoutMs, &written);
    if (FAILED(status)) return status;
    const auto* view = static_cast<const uint8_t*>(m_channel->region.GetView());
    if (written != static_cast<uint32_t>(n) || (n > 0 && (!view || uint64_t{kFrameTimeBytes} * n > m_regionSize))) {
      return kInvalidDataStatus;
    }
    for (int32_t i = 0; i < n; ++i) times.push_back(ReadLe64(view + static_cast<size_t>(i) * kFrameTimeBytes));
    done += n;
  } while (done < count);
  *microseconds = std::move(times);
  return status;
}

HRESULT AvClient::GetStreamFacts(AvStreamFacts* facts) {
  if (!facts) return E_POINTER;
  uint32_t bytes = 0;
  const HRESULT status = Call(AvCommand::GetStreamFacts, m_options.replyTimeoutMs, &bytes);
  if (FAILED(status)) return status;
  const auto* view = static_cast<const uint8_t*>(m_channel->region.GetView());
  if (!view || bytes != kStreamFactsBytes || bytes > m_regionSize) return kInvalidDataStatus;
  return ReadStreamFacts(view, bytes, facts) ? status : kInvalidDataStatus;
}


HRESULT AvClient::SeekAudio(uint32_t firstFrame) {
  return Call(AvCommand::SeekAudio, static_cast<int32_t>(firstFrame), m_options.replyTimeoutMs);
}

HRESULT AvClient::ReadAudioWindow(int32_t frames, AudioBlock* window) {
  if (!window) return E_POINTER;
  uint32_t delivered = 0;
  // A window that starts far from the last one may need a seek and the decoding of a pre-roll.
  const HRESULT status = Call(AvCommand::ReadAudioWindow, frames, m_options.longReplyTimeoutMs, &delivered);
  if (FAILED(status)) return status;
  const auto* view = static_cast<const uint8_t*>(m_channel->region.GetView());
  AudioBlock received;
  if (!view || FAILED(ParseAudioHeader(view, m_regionSize, &received.header)) ||
      received.header.sampleFrames != static_cast<int32_t>(delivered) ||
      static_cast<uint64_t>(received.header.blockBytes) > m_regionSize) {
    return kInvalidDataStatus;
  }
  received.bytes.assign(view, view + received.header.blockBytes);
  *window = std::move(received);
  return status;
}

}  // namespace vorelav
