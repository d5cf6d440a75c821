// Measurements of the service as a host sees it: sequential playback with decode-ahead, random
// access, the command round trip and the service's memory. Shared by `vorelav bench` and the
// playback benchmark.
#pragma once

#include <cstdint>
#include <vector>

#include "client/InTreeNames.h"
#include "host/LatencyStats.h"

// The ring size the host asks for when it plays frames in order.
constexpr int32_t kPlaybackBuffers = 8;

// AllocateBuffers(kPlaybackBuffers), then StartDecodeAhead. The first failing status.
[[nodiscard]] HRESULT StartPlaybackRing(AvClient& client);

struct PlaybackResult {
  int32_t frames = 0;
  double seconds = 0;
  double Fps() const { return seconds > 0 ? frames / seconds : 0; }
};

// AllocateBuffers(kPlaybackBuffers), StartDecodeAhead, then Fetch(0..frames-1), each followed by
// a copy of the frame out of the mapping, then StopDecodeAhead. The first failing status.
[[nodiscard]] HRESULT MeasurePlayback(AvClient& client, int32_t frames, PlaybackResult* result);

// `samples` distinct frame numbers drawn from [0, frameCount) with a fixed seed, in the order of
// drawing (all of them, shuffled, when samples >= frameCount). Distinct, because a repeat of the
// current frame is answered without decoding and would flatter the latency.
std::vector<int32_t> RandomFrameNumbers(int32_t frameCount, int samples, uint32_t seed);

// What a host does with a frame: copy it out of the mapping before the next command. The copy's
// memory is kept, so that later copies do not pay for fresh pages.
class FrameSink {
 public:
  void Take(const FrameView& frame);

 private:
  std::vector<uint8_t> m_copy;
};

// Fetch(frame) and the copy of the frame into `sink`; *ms = how long both took. Fetch's status.
[[nodiscard]] HRESULT TimeFetch(AvClient& client, int32_t frame, FrameSink& sink, double* ms);

// Fetch latency in milliseconds for the frames of RandomFrameNumbers(frameCount, samples, seed),
// decode-ahead stopped. The first failing status.
[[nodiscard]] HRESULT MeasureRandomAccess(AvClient& client, int32_t frameCount, int samples, uint32_t seed,
                                          LatencyStats* stats);

// Fetch(frame) once, then `count` times again, each followed by a copy of the frame out of the
// mapping, decode-ahead stopped: the frame is current, so each fetch decodes and converts nothing
// and costs what every delivered frame costs on the host's side (the command's round trip, the
// copy into the mapping and the copy out). The time of the repeats alone. The first failing status.
[[nodiscard]] HRESULT MeasureRefetch(AvClient& client, int32_t frame, int32_t count, PlaybackResult* result);

// GetWidth round trips in microseconds.
[[nodiscard]] HRESULT MeasureRoundTrip(AvClient& client, int count, LatencyStats* stats);

// The service's resident memory after `firstFetches` and after `totalFetches` sequential fetches
// with decode-ahead, going round the file's `frameCount` frames. Bytes.
struct MemoryResult {
  uint64_t afterFirst = 0;
  uint64_t afterAll = 0;
  int32_t firstFetches = 0;
  int32_t totalFetches = 0;
};
[[nodiscard]] HRESULT MeasureServiceMemory(AvClient& client, int32_t frameCount, int32_t firstFetches,
                                           int32_t totalFetches, MemoryResult* result);
