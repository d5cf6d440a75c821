// FfLocalPipeServer: decoding a request by its command code and running its handler.
#include <cstring>

#include "service/FfLocalPipeServer.h"

namespace {

// Command codes of the protocol.
enum Command : uint32_t {
  kOpen = 1,
  kClose = 2,
  kAllocateBuffers = 3,
  kStartDecodeAhead = 4,
  kStopDecodeAhead = 5,
  kFetch = 6,
  kDestroyStopEvent = 7,
  kWait = 8,
  kSeek = 9,
  kGetWidth = 10,
  kGetHeight = 11,
  kGetBitsPerPixel = 12,
  kGetFrameCount = 13,
  kGetFrameRate = 14,
  kReadAudio = 15,
  kGetCodecTag = 16,
  kGetChannels = 17,
  kGetSampleRate = 18,
  kGetAudioDuration = 19,
};

constexpr uint32_t kCodeBytes = 4;
constexpr uint32_t kArgumentBytes = 8;  // code and a 32-bit argument

uint32_t Field(const uint8_t* message, uint32_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, message + offset, sizeof value);
  return value;
}

// Whether a request of `length` bytes holds its command's layout: the code, the argument of
// codes 3, 6, 8 and 9, the path of code 1 up to a NUL inside the message.
bool Complete(const uint8_t* message, uint32_t length) {
  if (length < kCodeBytes) return false;
  switch (Field(message, 0)) {
    case kOpen:
      return std::memchr(message + kCodeBytes, 0, length - kCodeBytes) != nullptr;
    case kAllocateBuffers:
    case kFetch:
    case kWait:
    case kSeek:
      return length >= kArgumentBytes;
    default:
      return true;
  }
}

}  // namespace

// The entry point of the interface without a length reads the message at its offsets.
HRESULT FfLocalPipeServer::Dispatch(void* message) {
  if (message == nullptr) return E_INVALIDARG;
  return DispatchRequest(static_cast<const uint8_t*>(message), kUnknownLength);
}

HRESULT FfLocalPipeServer::Dispatch(void* message, uint32_t length) {
  if (message == nullptr) return E_INVALIDARG;
  return DispatchRequest(static_cast<const uint8_t*>(message), length);
}

// A request that is shorter than its command's layout is answered with E_INVALIDARG in the
// reply form of its command (4 bytes when even the code is missing), and nothing runs.
HRESULT FfLocalPipeServer::DispatchRequest(const uint8_t* message, uint32_t length) {
  VARIANT variant;  // the command's VARIANT: empty before, cleared after
  VariantInit(&variant);
  int32_t value = 0;
  float rate = 0.0f;

  struct Serving {
    explicit Serving(bool& flag) : m_flag(flag) { m_flag = true; }
    ~Serving() { m_flag = false; }
    bool& m_flag;
  } serving(m_dispatching);

  HRESULT result;
  const bool complete = length == kUnknownLength || Complete(message, length);
  const uint32_t code = length >= kCodeBytes ? Field(message, 0) : 0;
  if (!complete) {
    HandlerScope scope(*this);
    result = code == kFetch ? Reply(scope, E_INVALIDARG, 0) : Reply(scope, E_INVALIDARG);
  } else {
    const auto argument = [&] { return static_cast<int32_t>(Field(message, 4)); };
    switch (code) {
      case kOpen: result = Open(reinterpret_cast<const char*>(message + kCodeBytes)); break;
      case kClose: result = Close(); break;
      case kAllocateBuffers: result = AllocateBuffers(argument()); break;
      case kStartDecodeAhead: result = StartDecodeAhead(); break;
      case kStopDecodeAhead: result = StopDecodeAhead(); break;
      case kFetch: result = Fetch(argument(), nullptr); break;
      case kDestroyStopEvent: result = DestroyStopEvent(); break;
      case kWait: result = Wait(static_cast<DWORD>(argument())); break;
      case kSeek: result = Seek(argument()); break;
      case kGetWidth: result = GetWidth(&value); break;
      case kGetHeight: result = GetHeight(&value); break;
      case kGetBitsPerPixel: result = GetBitsPerPixel(&value); break;
      case kGetFrameCount: result = GetFrameCount(&value); break;
      case kGetFrameRate: result = GetFrameRate(&rate); break;
      case kReadAudio: result = ReadAudio(&variant); break;
      case kGetCodecTag: result = GetCodecTag(&value); break;
      case kGetChannels: result = GetChannels(&value); break;
      case kGetSampleRate: result = GetSampleRate(&value); break;
      case kGetAudioDuration: result = GetAudioDuration(&value); break;
      default: {
        HandlerScope scope(*this);
        result = Reply(scope, E_NOTIMPL);
        break;
      }
    }
  }
  VariantClear(&variant);
  return result;
}
