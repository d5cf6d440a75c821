// FfLocalPipeServer: decoding a request by its command code and running its handler.
#include <cstring>

#include "protocol/AvProtocol.h"
#include "service/FfLocalPipeServer.h"

namespace {

uint32_t Field(const uint8_t* message, uint32_t offset) { return ReadLe32(message + offset); }

// Whether a request of `length` bytes holds its command's layout: the code, a 32-bit argument,
// a path up to a NUL inside the message.
bool Complete(const uint8_t* message, uint32_t length) {
  if (length < kRequestCodeBytes) return false;
  const AvCommandInfo* command = FindAvCommand(Field(message, 0));
  switch (command ? command->argument : AvArgument::None) {
    case AvArgument::Path:
      return std::memchr(message + kRequestCodeBytes, 0, length - kRequestCodeBytes) != nullptr;
    case AvArgument::Int32:
      return length >= kRequestInt32Bytes;
    case AvArgument::Int32Pair:
      return length >= kRequestInt32PairBytes;
    case AvArgument::None:
      return true;
  }
  return true;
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
  const uint32_t code = length >= kRequestCodeBytes ? Field(message, 0) : 0;
  if (!complete) {
    result = AvReplyBytes(code) == kValueReplyBytes ? Reply(E_INVALIDARG, 0) : Reply(E_INVALIDARG);
  } else {
    const auto argument = [&] { return static_cast<int32_t>(Field(message, 4)); };
    const auto second = [&] { return static_cast<int32_t>(Field(message, 8)); };
    switch (static_cast<AvCommand>(code)) {
      case AvCommand::Open: result = Open(reinterpret_cast<const char*>(message + kRequestCodeBytes)); break;
      case AvCommand::Close: result = Close(); break;
      case AvCommand::AllocateBuffers: result = AllocateBuffers(argument()); break;
      case AvCommand::StartDecodeAhead: result = StartDecodeAhead(); break;
      case AvCommand::StopDecodeAhead: result = StopDecodeAhead(); break;
      case AvCommand::Fetch: result = Fetch(argument(), nullptr); break;
      case AvCommand::DestroyStopEvent: result = DestroyStopEvent(); break;
      case AvCommand::Wait: result = Wait(static_cast<DWORD>(argument())); break;
      case AvCommand::Seek: result = Seek(argument()); break;
      case AvCommand::GetWidth: result = GetWidth(&value); break;
      case AvCommand::GetHeight: result = GetHeight(&value); break;
      case AvCommand::GetBitsPerPixel: result = GetBitsPerPixel(&value); break;
      case AvCommand::GetFrameCount: result = GetFrameCount(&value); break;
      case AvCommand::GetFrameRate: result = GetFrameRate(&rate); break;
      case AvCommand::ReadAudio: result = ReadAudio(&variant); break;
      case AvCommand::GetCodecTag: result = GetCodecTag(&value); break;
      case AvCommand::GetChannels: result = GetChannels(&value); break;
      case AvCommand::GetSampleRate: result = GetSampleRate(&value); break;
      case AvCommand::GetAudioDuration: result = GetAudioDuration(&value); break;
      case AvCommand::SetFrameNumbering: result = SetFrameNumbering(argument()); break;
      case AvCommand::GetFrameTime: result = GetFrameTime(argument(), nullptr); break;
      case AvCommand::GetFrameTimes: result = GetFrameTimes(argument(), second(), nullptr); break;
      case AvCommand::GetStreamFacts: result = GetStreamFacts(nullptr); break;
      case AvCommand::SeekAudio: result = SeekAudio(static_cast<uint32_t>(argument())); break;
      case AvCommand::ReadAudioWindow: result = ReadAudioWindow(argument(), 0, nullptr); break;
      case AvCommand::SetPixelFormat: result = SetPixelFormat(argument()); break;
      case AvCommand::SetOutputSize: result = SetOutputSize(argument()); break;
      case AvCommand::SetConversion: result = SetConversion(argument()); break;
      case AvCommand::SetOrientation: result = SetOrientation(argument()); break;
      default: result = Reply(kStatusUnknownCommand); break;
    }
  }
  VariantClear(&variant);
  return result;
}
