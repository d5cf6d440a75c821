// The service's pipe protocol in one place: command codes with their arguments and reply sizes,
// the shared memory's chunk size, the frame layout and the audio block's header. The service's
// dispatch, the decoder's audio block, every client and the README's protocol table agree with
// this header (protocol/tests compares the table with it).
// Header-only and portable: nothing but the standard library and the status type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/Status.h"
#include "protocol/AvPublic.h"

// The executable a host starts; its instance name (file name, a point, its process id) names the
// pipe and the shared memory.
constexpr std::string_view kServiceFileName = "VorelAvSvc";
// Exit code of a service whose host closed the pipe (ERROR_BROKEN_PIPE).
constexpr uint32_t kServiceExitAfterDisconnect = ERROR_BROKEN_PIPE;
// A service that no host connects to within the connect time-out ends with ERROR_SEM_TIMEOUT.
// The time-out is kServiceConnectTimeoutMs, or the milliseconds (1 and more, decimal) that the
// service's environment names in kServiceConnectTimeoutVariable, a setting for tests and
// operations.
constexpr uint32_t kServiceExitNoHost = ERROR_SEM_TIMEOUT;
constexpr uint32_t kServiceConnectTimeoutMs = 30000;
constexpr const char* kServiceConnectTimeoutVariable = "VORELAV_CONNECT_TIMEOUT_MS";

// Every number on the wire and in the audio block's header is a little-endian field
// (protocol/AvPublic.h).
using vorelav::ReadLe32;
using vorelav::ReadLe64;
using vorelav::WriteLe32;
using vorelav::WriteLe64;

// One request is the code (a little-endian 32-bit value), then its argument. Codes outside the
// table are answered with a 4-byte E_NOTIMPL.
enum class AvCommand : uint32_t {
  Open = 1,
  Close = 2,
  AllocateBuffers = 3,
  StartDecodeAhead = 4,
  StopDecodeAhead = 5,
  Fetch = 6,
  DestroyStopEvent = 7,
  Wait = 8,
  Seek = 9,
  GetWidth = 10,
  GetHeight = 11,
  GetBitsPerPixel = 12,
  GetFrameCount = 13,
  GetFrameRate = 14,
  ReadAudio = 15,
  GetCodecTag = 16,
  GetChannels = 17,
  GetSampleRate = 18,
  GetAudioDuration = 19,
  SetFrameNumbering = 20,
  GetFrameTime = 21,
  GetFrameTimes = 22,
  GetStreamFacts = 23,
  SeekAudio = 28,
  ReadAudioWindow = 29,
  SetPixelFormat = 24,
  SetOutputSize = 25,
  SetConversion = 26,
  SetOrientation = 27,
};

// What follows the code in a request.
enum class AvArgument : uint8_t {
  None,
  Int32,  // a 32-bit value (signed frame number or count, unsigned time-out)
  Path,   // a NUL-terminated file path
  Int32Pair,  // two 32-bit values (a first frame and a count)
};

constexpr uint32_t kRequestCodeBytes = 4;
constexpr uint32_t kRequestInt32Bytes = kRequestCodeBytes + 4;  // code and a 32-bit argument
constexpr uint32_t kRequestInt32PairBytes = kRequestCodeBytes + 8;  // code and two 32-bit arguments
constexpr uint32_t kStatusReplyBytes = 4;                       // status
constexpr uint32_t kValueReplyBytes = 8;                        // status, then a 32-bit value
constexpr uint32_t kMaxReplyBytes = kValueReplyBytes;

struct AvCommandInfo {
  AvCommand code;
  const char* name;
  AvArgument argument;
  uint32_t replyBytes;
};

inline constexpr AvCommandInfo kAvCommands[] = {
    {AvCommand::Open, "Open", AvArgument::Path, kStatusReplyBytes},
    {AvCommand::Close, "Close", AvArgument::None, kStatusReplyBytes},
    {AvCommand::AllocateBuffers, "AllocateBuffers", AvArgument::Int32, kStatusReplyBytes},
    {AvCommand::StartDecodeAhead, "StartDecodeAhead", AvArgument::None, kStatusReplyBytes},
    {AvCommand::StopDecodeAhead, "StopDecodeAhead", AvArgument::None, kStatusReplyBytes},
    {AvCommand::Fetch, "Fetch", AvArgument::Int32, kValueReplyBytes},
    {AvCommand::DestroyStopEvent, "DestroyStopEvent", AvArgument::None, kStatusReplyBytes},
    {AvCommand::Wait, "Wait", AvArgument::Int32, kStatusReplyBytes},
    {AvCommand::Seek, "Seek", AvArgument::Int32, kStatusReplyBytes},
    {AvCommand::GetWidth, "GetWidth", AvArgument::None, kValueReplyBytes},
    {AvCommand::GetHeight, "GetHeight", AvArgument::None, kValueReplyBytes},
    {AvCommand::GetBitsPerPixel, "GetBitsPerPixel", AvArgument::None, kValueReplyBytes},
    {AvCommand::GetFrameCount, "GetFrameCount", AvArgument::None, kValueReplyBytes},
    {AvCommand::GetFrameRate, "GetFrameRate", AvArgument::None, kValueReplyBytes},
    {AvCommand::ReadAudio, "ReadAudio", AvArgument::None, kValueReplyBytes},
    {AvCommand::GetCodecTag, "GetCodecTag", AvArgument::None, kValueReplyBytes},
    {AvCommand::GetChannels, "GetChannels", AvArgument::None, kValueReplyBytes},
    {AvCommand::GetSampleRate, "GetSampleRate", AvArgument::None, kValueReplyBytes},
    {AvCommand::GetAudioDuration, "GetAudioDuration", AvArgument::None, kValueReplyBytes},
    {AvCommand::SetFrameNumbering, "SetFrameNumbering", AvArgument::Int32, kStatusReplyBytes},
    {AvCommand::GetFrameTime, "GetFrameTime", AvArgument::Int32, kStatusReplyBytes},
    {AvCommand::GetFrameTimes, "GetFrameTimes", AvArgument::Int32Pair, kValueReplyBytes},
    {AvCommand::GetStreamFacts, "GetStreamFacts", AvArgument::None, kValueReplyBytes},
    {AvCommand::SeekAudio, "SeekAudio", AvArgument::Int32, kStatusReplyBytes},
    {AvCommand::ReadAudioWindow, "ReadAudioWindow", AvArgument::Int32, kValueReplyBytes},
    {AvCommand::SetPixelFormat, "SetPixelFormat", AvArgument::Int32, kStatusReplyBytes},
    {AvCommand::SetOutputSize, "SetOutputSize", AvArgument::Int32, kStatusReplyBytes},
    {AvCommand::SetConversion, "SetConversion", AvArgument::Int32, kStatusReplyBytes},
    {AvCommand::SetOrientation, "SetOrientation", AvArgument::Int32, kStatusReplyBytes},
};

// How frames are numbered (protocol/AvPublic.h), the argument of SetFrameNumbering.
using AvFrameNumbering = vorelav::FrameNumbering;

// The frames' layout, size, conversion and orientation (protocol/AvPublic.h): the arguments of
// SetPixelFormat, SetOutputSize, SetConversion and SetOrientation.
using AvPixelFormat = vorelav::PixelFormat;
using AvConversion = vorelav::Conversion;
using AvOrientation = vorelav::Orientation;
using vorelav::OutputSizeHeight;
using vorelav::OutputSizeWidth;
using vorelav::PackOutputSize;

// The command of a code; null for a code the service does not know.
constexpr const AvCommandInfo* FindAvCommand(uint32_t code) {
  for (const AvCommandInfo& info : kAvCommands) {
    if (static_cast<uint32_t>(info.code) == code) return &info;
  }
  return nullptr;
}

// Bytes of the reply to a code: the command's reply, or the 4-byte E_NOTIMPL of an unknown code.
constexpr uint32_t AvReplyBytes(uint32_t code) {
  const AvCommandInfo* info = FindAvCommand(code);
  return info ? info->replyBytes : kStatusReplyBytes;
}

// Statuses the protocol gives a meaning of its own; any other negative status is a failure the
// host reports as it stands.
constexpr HRESULT kStatusNoStream = E_POINTER;      // the open file lacks the stream the command needs
constexpr HRESULT kStatusWaitTimedOut = E_ABORT;    // Wait: the buffers did not fill in time
constexpr HRESULT kStatusUnknownCommand = E_NOTIMPL;
// Open: numbering by picture was asked, but the file's pictures cannot be indexed (some packets
// carry no timestamps while others do, or pictures share one: recordings with B-frames joined
// whose timestamps step back no further than reordering can), so its frames are numbered by time.
// A success.
constexpr HRESULT kStatusNumberedByTime = 2;
// Open: the path names a FIFO, socket, device, folder or kernel pseudo-file, refused at once
// without being read (ERROR_BAD_FILE_TYPE).
constexpr HRESULT kStatusNotSeekableFile = HRESULT_BAD_FILE_TYPE;
// AllocateBuffers while decoding ahead runs: the ring is in use and stays as it is (ERROR_BUSY).
constexpr HRESULT kStatusDecodeAheadRunning = HRESULT_FROM_WIN32(ERROR_BUSY);
// GetFrameTimes: the times asked for take more bytes than the shared memory holds
// (ERROR_INSUFFICIENT_BUFFER); nothing is written.
constexpr HRESULT kStatusTimesDoNotFit = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

struct AvStatusInfo {
  HRESULT status;
  const char* name;
};

// The statuses the service replies with, by name.
inline constexpr AvStatusInfo kAvStatuses[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_POINTER, "E_POINTER"},
    {E_ABORT, "E_ABORT"},
    {E_FAIL, "E_FAIL"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {HRESULT_BAD_FILE_TYPE, "ERROR_BAD_FILE_TYPE"},
};

// Shared memory: a frame, or one chunk of the audio block, at byte 0 of the region. The region
// holds one frame or one chunk, whichever is larger, and every ReadAudio reply carries the chunk
// size as its value.
constexpr uint32_t kAudioChunkBytes = 1000000;

// Frames: 24-bit BGR or 32-bit BGRA; the row padding (protocol/AvPublic.h).
using vorelav::FrameStride;
using vorelav::PaddedRowBytes;

// The audio block: a header of eight little-endian 32-bit fields (kAudioHeaderBytes, from
// protocol/AvPublic.h), then interleaved signed 16-bit samples.
using vorelav::kAudioHeaderBytes;
constexpr uint32_t kAudioBitsPerSample = 16;
constexpr uint32_t kAudioSampleFormatPcm = 1;
// Field indices of the header; the last two fields are zero.
enum AudioHeaderField : uint32_t {
  kAudioFieldHeaderSize = 0,  // kAudioHeaderBytes
  kAudioFieldSampleFrames = 1,
  kAudioFieldChannels = 2,
  kAudioFieldBitsPerSample = 3,  // kAudioBitsPerSample
  kAudioFieldSampleRate = 4,
  kAudioFieldSampleFormat = 5,  // kAudioSampleFormatPcm
  kAudioHeaderFields = 8,
};

// A block whose byte size does not fit in a signed 32-bit count cannot be described or sent.
constexpr HRESULT E_AUDIO_TOO_LARGE = HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW);

// Audio by windows: SeekAudio sets the sample frame (unsigned 32-bit) the next window starts at;
// ReadAudioWindow delivers up to its argument's sample frames from there as a block at byte 0 of
// the region (no more than the region holds, fewer at the end of the stream), replies their count
// and moves the position past them. Its header is the block's, with the last two fields set: the
// window's first sample frame, and the sample frames the stream lasts as the container states it
// (0 when it states none; at most UINT32_MAX).
enum AudioWindowField : uint32_t {
  kAudioFieldWindowStart = 6,
  kAudioFieldStatedFrames = 7,
};
// ReadAudioWindow at or past the last decoded sample frame (ERROR_HANDLE_EOF); value 0.
constexpr HRESULT kStatusAudioEnd = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
// Sample frames of `channels` that a window in a region of `regionBytes` holds; 0 without channels.
constexpr int64_t AudioWindowMaxFrames(int64_t regionBytes, int64_t channels) {
  return regionBytes <= int64_t{kAudioHeaderBytes} || channels <= 0 ? 0
                                                  : (regionBytes - kAudioHeaderBytes) / (int64_t{kAudioBitsPerSample / 8} * channels);
}

// Sample frames that the largest describable block of `channels` (> 0) channels holds.
constexpr int64_t AudioBlockMaxFrames(int64_t channels) {
  return (std::numeric_limits<int32_t>::max() - int64_t{kAudioHeaderBytes}) / (int64_t{kAudioBitsPerSample / 8} * channels);
}

// Byte size of a block of `frames` sample frames of `channels` channels, header included.
// E_AUDIO_TOO_LARGE when it exceeds INT32_MAX, E_INVALIDARG for negative or zero channels.
[[nodiscard]] constexpr HRESULT AudioBlockBytes(int64_t frames, int64_t channels, int32_t* bytes) {
  if (channels <= 0 || frames < 0 || bytes == nullptr) return E_INVALIDARG;
  if (channels > std::numeric_limits<int32_t>::max() || frames > AudioBlockMaxFrames(channels)) return E_AUDIO_TOO_LARGE;
  *bytes = static_cast<int32_t>(kAudioHeaderBytes + frames * channels * (kAudioBitsPerSample / 8));
  return S_OK;
}

// A header field of a block (at least kAudioHeaderBytes bytes), read or set.
constexpr uint32_t AudioHeaderValue(const uint8_t* header, uint32_t field) { return ReadLe32(header + 4 * field); }
constexpr void SetAudioHeaderValue(uint8_t* header, uint32_t field, uint32_t value) {
  WriteLe32(value, header + 4 * field);
}

// Byte size of a finished block, from its own header; as AudioBlockBytes on a bad header.
[[nodiscard]] inline HRESULT AudioBlockBytesOfHeader(const void* block, int32_t* bytes) {
  if (block == nullptr) return E_INVALIDARG;
  const auto* header = static_cast<const uint8_t*>(block);
  return AudioBlockBytes(AudioHeaderValue(header, kAudioFieldSampleFrames), AudioHeaderValue(header, kAudioFieldChannels),
                         bytes);
}

// Frame times (GetFrameTime, GetFrameTimes): each time is a little-endian signed 64-bit count of
// microseconds, the frame's presentation time on the stream's own clock (the first frame's is the
// first picture's, which need not be 0), written from byte 0 of the shared memory, one after the
// other. A 64-bit value does not fit the 8-byte reply beside its status, so even the single time
// travels through the shared memory. By time, frame n's time is the first picture's plus n frame
// durations (n / rate); by picture, the n-th picture's own timestamp.
constexpr uint32_t kFrameTimeBytes = 8;
