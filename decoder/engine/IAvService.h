// IAvService: the operations of the media decoding service, in their fixed slot order.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Status.h"
#include "platform/Variant.h"
#include "protocol/AvStreamFacts.h"

class IAvService {
 public:
  virtual ~IAvService() = default;

  // Process-wide FFmpeg set-up; S_OK.
  virtual HRESULT Initialize() = 0;
  // Stops decode-ahead, closes the source, destroys the stop event; S_OK.
  virtual HRESULT Uninitialize() = 0;
  // S_OK video ready, S_FALSE audio only, E_FAIL (or the set-up's failure) otherwise.
  virtual HRESULT Open(const char* path) = 0;
  // Frees everything of the open source; S_OK.
  virtual HRESULT Close() = 0;
  // count ring buffers of one frame each; E_INVALIDARG without video or for count 0.
  virtual HRESULT AllocateBuffers(int count) = 0;
  // S_OK started, S_FALSE already running, E_INVALIDARG without buffers.
  virtual HRESULT StartDecodeAhead() = 0;
  // S_OK once the thread has ended, S_FALSE when none ran.
  virtual HRESULT StopDecodeAhead() = 0;
  // Makes frame `frame` available at *pixels: S_OK, S_FALSE when already current, or the failure.
  virtual HRESULT Fetch(int frame, void** pixels) = 0;
  // Deletes the stop event; S_OK.
  virtual HRESULT DestroyStopEvent() = 0;
  // S_OK when the ring reports full within the time-out, else E_ABORT.
  virtual HRESULT Wait(DWORD timeoutMs) = 0;
  // Positions the video decoder on frame `frame`; kStatusNoStream without video, E_FAIL unreachable.
  virtual HRESULT Seek(int frame) = 0;
  // Gives back what the last Fetch handed out; the ring's Hold result.
  virtual HRESULT ReleaseFrame() = 0;
  // Decodes the whole audio stream into one audio block referenced by *result.
  virtual HRESULT ReadAudio(VARIANT* result) = 0;
  // The getters fail with kStatusNoStream when the stream they need is missing, E_POINTER
  // without an output; *out unchanged.
  virtual HRESULT GetWidth(int* out) = 0;
  virtual HRESULT GetHeight(int* out) = 0;
  virtual HRESULT GetBitsPerPixel(int* out) = 0;
  virtual HRESULT GetFrameCount(int* out) = 0;
  // E_INVALIDARG when the frame rate's denominator is 0.
  virtual HRESULT GetFrameRate(float* out) = 0;
  virtual HRESULT GetCodecTag(int* out) = 0;
  virtual HRESULT GetChannels(int* out) = 0;
  virtual HRESULT GetSampleRate(int* out) = 0;
  virtual HRESULT GetAudioDuration(int* out) = 0;
  // Chooses how the next Open numbers frames (AvFrameNumbering): S_OK, E_INVALIDARG for another
  // value (the choice stays as it was).
  virtual HRESULT SetFrameNumbering(int numbering) = 0;
  // The presentation time of frame `frame` in microseconds (kFrameTimeBytes in the protocol):
  // kStatusNoStream without video, E_INVALIDARG for a frame outside 0 to count - 1.
  virtual HRESULT GetFrameTime(int frame, int64_t* out) = 0;
  // The times of frames first to first + count - 1 into out[0] to out[count - 1]: as GetFrameTime,
  // E_INVALIDARG for a negative count or a range that leaves the frames.
  virtual HRESULT GetFrameTimes(int first, int count, int64_t* out) = 0;
  // What the open file's streams state: kStatusNoStream without an open file.
  virtual HRESULT GetStreamFacts(vorelav::AvStreamFacts* out) = 0;
  // Sets the sample frame the next audio window starts at; kStatusNoStream without audio.
  virtual HRESULT SeekAudio(uint32_t firstFrame) = 0;
  // The next audio window: up to `frames` sample frames (no more than `roomBytes` of block, header
  // included, hold) from the audio position, as a block with the window's header in *window, and
  // the position moved past them. kStatusAudioEnd at or past the end, kStatusNoStream without
  // audio, E_INVALIDARG for frames below 1 or no room for one frame, E_FAIL for a stream whose
  // decoder states no channels or rate, or that cannot be decoded.
  virtual HRESULT ReadAudioWindow(int frames, int roomBytes, std::vector<uint8_t>* window) = 0;
  // The frames of the next Open: their layout (AvPixelFormat), size (PackOutputSize, 0 for the
  // picture's own), conversion (AvConversion) and orientation (AvOrientation). S_OK, E_INVALIDARG
  // for another value or a size with one side 0 (the choice stays as it was).
  virtual HRESULT SetPixelFormat(int layout) = 0;
  virtual HRESULT SetOutputSize(int packed) = 0;
  virtual HRESULT SetConversion(int conversion) = 0;
  virtual HRESULT SetOrientation(int orientation) = 0;
};
