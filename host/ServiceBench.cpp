/*
 * Times the service through an AvClient and fills result structures for the caller. A measurement
 * that fetches frames also copies each one into a FrameSink, so the cost of taking a frame is
 * included. Playback and memory runs go through StartPlaybackRing and stop decode-ahead again at
 * the end; the random access, refetch and round trip runs leave decode-ahead as they find it, so
 * the caller must have stopped it where that matters.
 */
#include "host/ServiceBench.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <numeric>
#include <random>

#include "host/ProcessInfo.h"
#include "platform/Process.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

void FrameSink::Take(const FrameView& frame) {
  m_copy.resize(frame.Size());
  std::memcpy(m_copy.data(), frame.pixels, frame.Size());
}

HRESULT TimeFetch(AvClient& client, int32_t frame, FrameSink& sink, double* ms) {
  FrameView view;
  const auto start = Clock::now();
  const HRESULT status = client.Fetch(frame, &view);
  // The copy belongs inside the timed span; a failed fetch leaves the view unfilled as far as this
  // code relies on it, so it is not copied.
  if (SUCCEEDED(status)) sink.Take(view);
  *ms = Since(start) * 1000.0;
  return status;
}

HRESULT StartPlaybackRing(AvClient& client) {
  HRESULT status = client.AllocateBuffers(kPlaybackBuffers);
  if (SUCCEEDED(status)) status = client.StartDecodeAhead();
  return status;
}

HRESULT MeasurePlayback(AvClient& client, int32_t frames, PlaybackResult* result) {
  if (!result || frames <= 0) return E_INVALIDARG;
  FrameSink sink;
  // The clock starts before the ring is set up, so allocation and the start of decode-ahead count
  // towards the playback time.
  const auto start = Clock::now();
  HRESULT status = StartPlaybackRing(client);
  int32_t done = 0;
  for (; SUCCEEDED(status) && done < frames; ++done) {
    FrameView frame;
    status = client.Fetch(done, &frame);
    if (SUCCEEDED(status)) sink.Take(frame);
  }
  result->seconds = Since(start);
  // A failed fetch still passes through ++done. If frame 5 fails, done is 6 but only 5 frames (0
  // to 4) were delivered; if the ring failed to start, done is 0 and the maximum keeps it there.
  result->frames = SUCCEEDED(status) ? done : std::max(0, done - 1);
  // Called even after a failure, but its own status is returned only when everything before it
  // succeeded. It lies outside the measured time.
  const HRESULT stopped = client.StopDecodeAhead();
  return FAILED(status) ? status : (FAILED(stopped) ? stopped : S_OK);
}

std::vector<int32_t> RandomFrameNumbers(int32_t frameCount, int samples, uint32_t seed) {
  if (frameCount <= 0 || samples <= 0) return {};
  std::vector<int32_t> numbers(static_cast<size_t>(frameCount));
  std::iota(numbers.begin(), numbers.end(), 0);
  std::mt19937 random(seed);
  // Shuffling the whole list and cutting it gives distinct numbers without a search for repeats.
  // Memory therefore grows with frameCount, not with samples. The order for a seed can differ
  // between standard libraries.
  std::shuffle(numbers.begin(), numbers.end(), random);
  numbers.resize(std::min<size_t>(numbers.size(), static_cast<size_t>(samples)));
  return numbers;
}

HRESULT MeasureRandomAccess(AvClient& client, int32_t frameCount, int samples, uint32_t seed, LatencyStats* stats) {
  if (!stats || frameCount <= 0 || samples <= 0) return E_INVALIDARG;
  FrameSink sink;
  std::vector<double> ms;
  for (const int32_t number : RandomFrameNumbers(frameCount, samples, seed)) {
    double taken = 0;
    // One failure ends the run and leaves *stats untouched.
    if (const HRESULT status = TimeFetch(client, number, sink, &taken); FAILED(status)) return status;
    ms.push_back(taken);
  }
  *stats = LatencyStats::Of(std::move(ms));
  return S_OK;
}

HRESULT MeasureRefetch(AvClient& client, int32_t frame, int32_t count, PlaybackResult* result) {
  if (!result || count <= 0) return E_INVALIDARG;
  FrameSink sink;
  double ms = 0;
  if (const HRESULT status = TimeFetch(client, frame, sink, &ms); FAILED(status)) return status;
  // Started after the first fetch, which made the frame current, so its decoding is not counted.
  // The single times in ms are ignored.
  const auto start = Clock::now();
  for (int32_t i = 0; i < count; ++i) {
    if (const HRESULT status = TimeFetch(client, frame, sink, &ms); FAILED(status)) return status;
  }
  result->seconds = Since(start);
  result->frames = count;
  return S_OK;
}

HRESULT MeasureRoundTrip(AvClient& client, int count, LatencyStats* stats) {
  if (!stats || count <= 0) return E_INVALIDARG;
  std::vector<double> us;
  for (int i = 0; i < count; ++i) {
    int32_t width = 0;
    const auto start = Clock::now();
    const HRESULT status = client.GetWidth(&width);
    if (FAILED(status)) return status;
    us.push_back(Since(start) * 1e6);
  }
  *stats = LatencyStats::Of(std::move(us));
  return S_OK;
}

HRESULT MeasureServiceMemory(AvClient& client, int32_t frameCount, int32_t firstFetches, int32_t totalFetches,
                             MemoryResult* result) {
  if (!result || frameCount <= 0 || firstFetches <= 0 || totalFetches < firstFetches) return E_INVALIDARG;
  FrameSink sink;
  HRESULT status = StartPlaybackRing(client);
  for (int32_t i = 0; SUCCEEDED(status) && i < totalFetches; ++i) {
    FrameView frame;
    // Wraps round the file: with 100 frames, fetch 250 asks for frame 50.
    status = client.Fetch(i % frameCount, &frame);
    if (SUCCEEDED(status)) sink.Take(frame);
    // i counts from 0, so i + 1 is the number of fetches made. If the loop ends sooner, afterFirst
    // keeps the value the caller passed in.
    if (i + 1 == firstFetches) result->afterFirst = platform::ProcessResidentBytes(client.ServiceProcessId());
  }
  // Read before StopDecodeAhead, so that both readings are taken under the same conditions.
  result->afterAll = platform::ProcessResidentBytes(client.ServiceProcessId());
  result->firstFetches = firstFetches;
  result->totalFetches = totalFetches;
  const HRESULT stopped = client.StopDecodeAhead();
  return FAILED(status) ? status : stopped < 0 ? stopped : S_OK;
}
