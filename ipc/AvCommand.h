// The command codes of the service's pipe protocol, shared by the service and its hosts.
#pragma once

#include <cstdint>

// One request is the code, then its argument for Open (a NUL-terminated path), AllocateBuffers,
// Fetch, Wait and Seek (32 bits). Codes outside 1 to 19 are answered with E_NOTIMPL.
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
};
