// DecodeAheadWorker: the decode-ahead thread, its stop event and its conversion stage: each step
// decodes the frame after the last one delivered and hands its picture over to the stage, which
// converts it straight into a ring buffer while the step decodes on. The stage's lanes convert
// several frames at once, each with a converter of its own on fewer bands, and commit them to
// the ring in frame order.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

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
  // Waits until the lane that holds frame n, if one does, has committed it or given it back; the
  // frames after n convert on meanwhile. Command thread only, with or without the service lock.
  void WaitForFrame(int n);
  // A lane holds frame n (WaitForFrame would wait). Command thread only.
  bool HoldsFrame(int n) const;
  // Frames converted at once and the bands of each from the next Start on: 0 chooses from the
  // processors allowed then (ConversionShape). Command thread only.
  void SetConversionLanes(int lanes) { m_lanesSetting = lanes; }
  // The lanes and the bands per frame (0: the converter's automatic count) for `processors`: one
  // lane of the automatic count on two or fewer, else up to four lanes of a few bands each.
  static void ConversionShape(int processors, int* lanes, int* bands);

 private:
  static uint32_t ThreadMain(void* worker);
  HRESULT Step();
  // Hands `picture` of frame n over to the stage's next lane, which converts it into `buffer`
  // with a converter of its own that follows `converter`, and commits it in frame order (releases
  // it on failure, or after an earlier frame's failure). Lock held.
  HRESULT HandOver(int n, const AVFrame& picture, FrameConverter& converter, CPixelBuffer* buffer);

  // What a lane converts with and into: written under the service lock only while the lane is
  // idle, then read by the lane's job (the stage's hand-over orders the two).
  struct Lane {
    FrameConverter converter;
    AVFramePtr picture;  // emptied by the job once converted
    int frame = -1;
    // The frame in the lane's hands from its hand-over until its in-order part has committed it
    // or given it back, else -1; read by WaitForFrame without the service lock.
    std::atomic<int> converting{-1};
    CPixelBuffer* buffer = nullptr;
    bool converted = false;  // written by the job's conversion, read by its in-order part
  };
  // The lane whose frame in hand is n, else null. Command thread only.
  const Lane* LaneHolding(int n) const;

  ICriticalSection& m_lock;
  AvRingBuffer& m_ring;  // guards its queues with its own lock
  Frames& m_frames;
  std::unique_ptr<CWinThread> m_thread;  // command thread only
  std::unique_ptr<CEvent> m_stopEvent;   // command thread only; the thread only waits on it
  // Made by Start and ended by Stop after the thread, both on the command thread; used under the
  // service lock meanwhile.
  std::unique_ptr<ConvertStage> m_stage;
  // Set (auto-reset) by the stage after each commit and by a step that failed, so that WaitFull
  // and WaitForFrame look again; made by Start, command thread only otherwise (both wait there).
  std::unique_ptr<platform::Event> m_progress;
  // One per lane of the stage, made with it by Start.
  std::vector<std::unique_ptr<Lane>> m_lanes;
  int m_lanesSetting = 0;  // command thread only
  int m_bands = 0;         // bands per frame of the automatic shape; set by Start
  // The first frame whose conversion failed, -1 for none: set by the jobs' in-order parts, which
  // then release the frames after it; read under the service lock, and cleared there once the
  // stage is idle.
  std::atomic<int> m_stageFailedFrame{-1};
  // The last step failed (other than for want of a free buffer); atomic, no lock.
  std::atomic<bool> m_stalled{false};
};
