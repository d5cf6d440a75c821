// FfInProc: the media decoding engine on FFmpeg, as the service interface over its parts: the
// open source (MediaSource: the container, the walk to exact frames, the numbering, the audio
// track, the output picture), the decode-ahead ring, and the worker that fills it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>

#include "buffers/AvRingBuffer.h"
#include "decoder/engine/DecodeAheadWorker.h"
#include "decoder/engine/IAvService.h"
#include "decoder/engine/IAvStream.h"
#include "decoder/engine/MediaSource.h"
#include "ipc/ICriticalSection.h"
#include "protocol/AvProtocol.h"

// Output picture layout (FrameConverter): BGRA when the source format carries alpha, else BGR24,
// or the layout, size, conversion and orientation chosen for the next Open; rows padded to a
// multiple of 4 bytes.
//
// Threads: the command thread runs every operation; the decode-ahead thread runs the worker's
// steps, and its conversion stage (a thread per lane) converts the pictures the step hands over
// straight into their ring buffers, several at once, and commits them in frame order, while the
// step goes on decoding. Everything
// that decodes, converts on the calling thread, hands over to the stage or moves the frame index
// runs under the service lock (the ICriticalSection base), and finishes the stage's job first
// where it uses the converter or looks for a frame the stage may hold. Open, Close and
// DestroyStopEvent stop a running thread first; AllocateBuffers refuses with
// kStatusDecodeAheadRunning while it runs; Seek takes the service lock.
//
// The engine never calls its own virtual operations: each public operation is a front over a
// private non-virtual one, so a derived class's override runs only when it is called from outside.
class FfInProc : public IAvService, public IAvStream, public ICriticalSection {
 public:
  FfInProc();
  ~FfInProc() override;
  FfInProc(const FfInProc&) = delete;
  FfInProc& operator=(const FfInProc&) = delete;

  // The video decoder's threads for playback of a stream, when none were set.
  static int PlaybackDecoderThreads(const AVCodecParameters* parameters);

  // IAvService
  HRESULT Initialize() override;
  // Stops decode-ahead, closes the source and destroys the stop event; S_OK.
  HRESULT Uninitialize() override;
  // Opens `path` as a local file only (no other protocol); an open source is closed first.
  HRESULT Open(const char* path) override;
  // Stops decode-ahead, frees the source; the frame index goes back to -1. S_OK.
  HRESULT Close() override;
  // kStatusDecodeAheadRunning while the thread runs; E_OUTOFMEMORY, before any buffer is made, for
  // buffers that would take more than half of the memory available; else the ring's CreateBuffers
  // result.
  HRESULT AllocateBuffers(int count) override;
  HRESULT StartDecodeAhead() override;
  HRESULT StopDecodeAhead() override;
  // Hand-out contract: a ring buffer handed out stays held until the next Fetch or ReleaseFrame.
  // When the frame is handed out in the decoder's output buffer, Fetch returns with the service
  // lock still held, so that the decode-ahead thread cannot convert into that buffer before the
  // caller has copied it; the next Fetch, ReleaseFrame or StopDecodeAhead drops the lock. Every
  // successful Fetch must therefore be followed by ReleaseFrame on the same thread.
  HRESULT Fetch(int frame, void** pixels) override;
  // Stops a running thread first, then deletes the stop event; S_OK.
  HRESULT DestroyStopEvent() override;
  HRESULT Wait(DWORD timeoutMs) override;
  HRESULT Seek(int frame) override;
  // Releases the held ring buffer and drops the lock kept for an output-buffer hand-out.
  HRESULT ReleaseFrame() override;
  HRESULT ReadAudio(VARIANT* result) override;
  HRESULT GetWidth(int* out) override;
  HRESULT GetHeight(int* out) override;
  HRESULT GetBitsPerPixel(int* out) override;
  HRESULT GetFrameCount(int* out) override;
  HRESULT GetFrameRate(float* out) override;
  HRESULT GetCodecTag(int* out) override;
  HRESULT GetChannels(int* out) override;
  HRESULT GetSampleRate(int* out) override;
  HRESULT GetAudioDuration(int* out) override;
  HRESULT SetFrameNumbering(int numbering) override;
  HRESULT GetFrameTime(int frame, int64_t* out) override;
  HRESULT GetFrameTimes(int first, int count, int64_t* out) override;
  HRESULT GetStreamFacts(vorelav::AvStreamFacts* out) override;
  // The audio windows are read through a demuxer and a decoder of their own (AudioWindowReader),
  // made at the first window and kept until Close; command thread only.
  HRESULT SeekAudio(uint32_t firstFrame) override;
  HRESULT ReadAudioWindow(int frames, int roomBytes, std::vector<uint8_t>* window) override;
  HRESULT SetPixelFormat(int layout) override;
  HRESULT SetOutputSize(int packed) override;
  HRESULT SetConversion(int conversion) override;
  HRESULT SetOrientation(int orientation) override;

  // IAvStream
  HRESULT GetTimestamp(int* out) override;
  HRESULT SeekTimestamp(int timestamp) override;
  int Width() override;
  int Height() override;
  int BitsPerPixel() override;
  int FrameSize() override;

  virtual bool IsDecodeAheadRunning();
  virtual bool IsStopRequested();
  virtual bool HasBuffers();

 protected:
  // Makes frame n current in the output buffer: S_FALSE when it already is, else the first
  // failure of positioning (E_FAIL when the frame cannot be reached) or conversion. Lock held.
  HRESULT DecodeFrame(int n);
  // Makes the buffer's tagged frame current and converts it straight into the buffer (copies it
  // from the output buffer, S_FALSE, when that holds it); E_INVALIDARG for null or a buffer of
  // another size than FrameSize(), else as DecodeFrame. Lock held.
  HRESULT DecodeInto(CPixelBuffer* buffer);
  // Threads of the picture conversion from the next frame on: 1 to 16, 0 automatic. Takes the
  // service lock.
  void SetScalerThreads(int threads);
  // Threads of the video decoder from the next Open on, for playback and walks alike: 1 to 16,
  // 0 for the walker's own choice. Command thread only.
  void SetVideoDecoderThreads(int threads) { m_settings.videoThreads = std::clamp(threads, 0, 16); }
  // Frames the decode-ahead worker converts at once from its next start on: 1 to 4, 0 chosen from
  // the processors allowed then. Command thread only.
  void SetConversionLanes(int lanes) { m_worker.SetConversionLanes(lanes); }

  AvRingBuffer& Ring() { return m_ring; }
  // Line size of the output picture's first plane; 0 without one.
  int OutputLineSize() const;
  // How often the demuxer was repositioned since construction.
  int RepositionCount() const { return m_repositions.load(); }
  // How often Fetch or Seek positioned the decoder on a frame itself (not the worker's steps).
  int CommandPositionings() const { return m_commandPositionings; }

 private:
  // The worker's view of the engine; every call under the service lock.
  class WorkerFrames final : public DecodeAheadWorker::Frames {
   public:
    explicit WorkerFrames(FfInProc& engine) : m_engine(engine) {}
    int NextFrame() override;
    HRESULT Decode(int n, const CPixelBuffer& buffer, const AVFrame** picture, FrameConverter** converter) override;
    void SetDelivered(int n) override;
    void SetPlayback(bool playback) override;

   private:
    FfInProc& m_engine;
  };

  // The operations as the engine calls them itself.
  HRESULT OpenSource(const char* path);
  void CloseSource();
  HRESULT StopWorker();
  void DestroyWorkerStopEvent();
  // Positions the walker on frame n: kStatusNoStream without video, E_FAIL at or past the count or
  // when the frame cannot be reached. Takes the service lock. SeekFrame is the command thread's,
  // counted in m_commandPositionings; the worker's steps count nothing.
  HRESULT SeekFrame(int frame);
  HRESULT PositionFrame(int frame, int* count);
  // Converts the decoded picture into `destination` (rows at the converter's stride) once the
  // stage's job is done: S_OK, E_FAIL without a picture, when the scaler fails or the picture
  // changed size, E_OUTOFMEMORY when no scaler can be made for it. Lock held.
  HRESULT ConvertPictureInto(uint8_t* destination);
  // The buffer has memory of exactly one frame of the open source.
  bool FitsFrame(const CPixelBuffer* buffer) const;
  // One frame in the output layout, 0 without video.
  int OutputFrameSize() const;
  bool HasVideo() const { return m_source.has_value() && m_source->HasVideo(); }
  void ReleaseOutputHandOut();
  // Frame n from the ring, after the lane that converts it, if one does, has committed it: the
  // wait takes no service lock, so that the worker decodes on meanwhile. Null when not there.
  CPixelBuffer* FindDecodedAhead(int frame);
  template <typename Value>
  HRESULT VideoAnswer(int* out, Value value) const;

  // The open source; empty while none is open. Opened and closed by the command thread while no
  // worker runs; its FFmpeg state is guarded by the service lock while the worker runs.
  std::optional<MediaSource> m_source;
  // What the next Open applies; command thread only (the scaler threads also under the lock).
  SourceSettings m_settings;
  AvRingBuffer m_ring;  // guards its queues with its own lock
  WorkerFrames m_workerFrames{*this};
  DecodeAheadWorker m_worker{*this, m_ring, m_workerFrames};
  // The service lock is kept for an output-buffer hand-out; command thread only.
  bool m_handOutLocked = false;
  std::atomic<int> m_repositions{0};  // counted under the service lock, read without it
  int m_commandPositionings = 0;  // command thread only
};
