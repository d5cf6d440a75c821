// DecodeAheadWorker: the decode-ahead thread, its stop event and its conversion stage: each step
// decodes the frame after the last one delivered and hands its picture over to the stage, which
// converts it straight into a ring buffer and commits it there while the step decodes on.
#pragma once

#include <atomic>
#include <memory>

#include "buffers/AvRingBuffer.h"
#include "decoder/convert/ConvertStage.h"
#include "decoder/support/FfmpegPtr.h"
#include "decoder/convert/FrameConverter.h"
#include "ipc/ICriticalSection.h"
#include "platform/CEvent.h"
#include "platform/CWinThread.h"
#include "platform/Status.h"
#include "platform/Sync.h"

// Start, Stop, DestroyStopEvent and Wait run on the command thread; the steps on the worker's
// thread. A step holds the service lock while it decodes and hands over, never while it waits for
// a free ring buffer.
class DecodeAheadWorker {
 public:
  // What a step asks of the engine, always under the service lock.
  class Frames {
   public:
    // The frame after the one delivered last.
    virtual int NextFrame() = 0;
    // Makes frame n the decoded picture for `buffer`: S_OK with the picture and the converter
    // that lays it out, E_INVALIDARG for a buffer of another size than the frame's, else the
    // failure of positioning.
    virtual HRESULT Decode(int n, const CPixelBuffer& buffer, const AVFrame** picture, FrameConverter** converter) = 0;
    // Frame n is now the last one delivered (-1: none).
    virtual void SetDelivered(int n) = 0;
    // Playback starts (true) or has ended (false): the decoder keeps its pictures within the
    // budget meanwhile. Called on the command thread while no step runs.
    virtual void SetPlayback(bool playback) = 0;

   protected:
    ~Frames() = default;
  };

  // The lock, the ring and the frames outlive the worker.
  DecodeAheadWorker(ICriticalSection& lock, AvRingBuffer& ring, Frames& frames);
  ~DecodeAheadWorker();  // stops a running thread
  DecodeAheadWorker(const DecodeAheadWorker&) = delete;
  DecodeAheadWorker& operator=(const DecodeAheadWorker&) = delete;

  bool IsRunning() const { return m_thread != nullptr; }
  // The stop event exists and is signalled.
  bool IsStopRequested() const;
  // S_OK started at frame 0, S_FALSE already running, E_OUTOFMEMORY, or the failure to start
  // the thread or the stage (nothing runs then). Makes the stop event again when it was destroyed.
  [[nodiscard]] HRESULT Start();
  // S_OK once the thread has ended (the ring flushed, the stage idle), S_FALSE when none ran.
  HRESULT Stop();
  // Stops a running thread first, so that it never waits on an event that is gone.
  void DestroyStopEvent();
  // S_OK once the ring reports full; E_ABORT when the time-out passes first, when no thread runs
  // (unless the ring is full now), and when the worker's steps fail (the ring cannot fill).
  HRESULT WaitFull(DWORD timeoutMs);
  // Waits until the stage has no job in hand; nothing without a stage. Called under the service
  // lock, or by the command thread alone (the stage is the command thread's to end).
  void FinishConversion();

 private:
  static uint32_t ThreadMain(void* worker);
  HRESULT Step();
  // Hands `picture` of frame n over to the stage, which converts it into `buffer` with
  // `converter` and commits it (releases it on failure). Lock held, the stage idle.
  HRESULT HandOver(int n, const AVFrame& picture, FrameConverter& converter, CPixelBuffer* buffer);

  ICriticalSection& m_lock;
  AvRingBuffer& m_ring;  // guards its queues with its own lock
  Frames& m_frames;
  std::unique_ptr<CWinThread> m_thread;  // command thread only
  std::unique_ptr<CEvent> m_stopEvent;   // command thread only; the thread only waits on it
  // Made by Start and ended by Stop after the thread, both on the command thread; used under the
  // service lock meanwhile.
  std::unique_ptr<ConvertStage> m_stage;
  // Set (auto-reset) by the stage after each commit and by a step that failed, so that WaitFull
  // looks again; made by Start, command thread only otherwise.
  std::unique_ptr<platform::Event> m_progress;
  // The picture the stage converts: written under the service lock only while the stage is idle,
  // then read and emptied by the stage's job (the stage's hand-over orders the two).
  AVFramePtr m_stagePicture;
  // The frame whose conversion by the stage failed, -1 for none: written by the stage's job,
  // read and cleared under the service lock once the stage is idle.
  int m_stageFailedFrame = -1;
  // The last step failed (other than for want of a free buffer); atomic, no lock.
  std::atomic<bool> m_stalled{false};
};
