#include "decoder/engine/DecodeAheadWorker.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "decoder/engine/ServiceLock.h"
#include "platform/LastError.h"

extern "C" {
#include <libavutil/cpu.h>
}

namespace {

constexpr DWORD kStepFreeBufferWaitMs = 16;  // a step waits this long for a free ring buffer
constexpr DWORD kPauseAfterStepMs = 1;
constexpr DWORD kPauseAfterFailedStepMs = 16;
// Frames converted at once, at most: four keep a 1080p or 2160p decoder's pace with room on a
// loaded machine, and each holds one decoded picture until its conversion ends.
constexpr int kMaxLanes = 4;
// Bands per frame of a lane, at most: one conversion stops scaling at about eight.
constexpr int kMaxLaneBands = 8;

}  // namespace

// Fewer bands per frame cost less processor time per frame (each band's scaler reads the source
// rows around its own, and every band wakes a thread); the lanes give back the speed. The decoder
// needs about half of the processors meanwhile.
void DecodeAheadWorker::ConversionShape(int processors, int* lanes, int* bands) {
  if (processors <= 2) {
    *lanes = 1;
    *bands = 0;
    return;
  }
  *lanes = std::clamp(processors / 3, 1, kMaxLanes);
  *bands = std::clamp((processors + *lanes) / (2 * *lanes), 2, kMaxLaneBands);
}

DecodeAheadWorker::DecodeAheadWorker(ICriticalSection& lock, AvRingBuffer& ring, Frames& frames)
    : m_lock(lock), m_ring(ring), m_frames(frames), m_stopEvent(std::make_unique<CEvent>(false, true)) {}

DecodeAheadWorker::~DecodeAheadWorker() { (void)Stop(); }

bool DecodeAheadWorker::IsStopRequested() const { return m_stopEvent != nullptr && m_stopEvent->Lock(0); }

HRESULT DecodeAheadWorker::Start() {
  if (IsRunning()) return S_FALSE;
  try {
    if (m_stopEvent == nullptr) m_stopEvent = std::make_unique<CEvent>(false, true);
    if (m_progress == nullptr) m_progress = platform::Event::Create(false, false);
    if (m_progress == nullptr) return LastErrorStatus();
    int lanes = 1;
    ConversionShape(av_cpu_count(), &lanes, &m_bands);
    if (m_lanesSetting > 0) lanes = std::min(m_lanesSetting, kMaxLanes);
    m_lanes.clear();
    for (int i = 0; i < lanes; ++i) {
      auto lane = std::make_unique<Lane>();
      lane->picture.reset(av_frame_alloc());
      if (lane->picture == nullptr) return E_OUTOFMEMORY;
      m_lanes.push_back(std::move(lane));
    }
    m_stage = std::make_unique<ConvertStage>(lanes);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (!m_stage->Ready()) {
    const HRESULT failed = LastErrorStatus();
    m_stage.reset();
    return FAILED(failed) ? failed : E_FAIL;
  }
  m_stageFailedFrame.store(-1);
  m_frames.SetPlayback(true);
  CWinThread* thread =
      AfxBeginThread(&DecodeAheadWorker::ThreadMain, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED, nullptr);
  if (thread == nullptr) {
    const HRESULT failed = LastErrorStatus();
    m_stage.reset();
    m_frames.SetPlayback(false);
    return failed;
  }
  m_thread.reset(thread);
  m_frames.SetDelivered(-1);
  m_stalled.store(false);
  (void)m_progress->Reset();
  m_stopEvent->ResetEvent();
  m_thread->m_bAutoDelete = false;
  m_thread->ResumeThread();
  return S_OK;
}

HRESULT DecodeAheadWorker::Stop() {
  if (!IsRunning()) return S_FALSE;
  m_stopEvent->SetEvent();
  m_thread->Wait(INFINITE);
  m_thread.reset();
  m_stage.reset();  // idle since the thread's final flush
  m_lanes.clear();  // their converters' scalers and band threads
  m_frames.SetPlayback(false);
  return S_OK;
}

void DecodeAheadWorker::DestroyStopEvent() {
  (void)Stop();
  m_stopEvent.reset();
}

void DecodeAheadWorker::FinishConversion() {
  if (m_stage != nullptr) m_stage->Finish();
}

const DecodeAheadWorker::Lane* DecodeAheadWorker::LaneHolding(int n) const {
  if (n < 0) return nullptr;
  for (const auto& lane : m_lanes) {
    if (lane->converting.load() == n) return lane.get();
  }
  return nullptr;
}

bool DecodeAheadWorker::HoldsFrame(int n) const { return LaneHolding(n) != nullptr; }

// Only the command thread waits on the progress event, never in WaitFull and here at once.
void DecodeAheadWorker::WaitForFrame(int n) {
  const Lane* lane = m_progress != nullptr ? LaneHolding(n) : nullptr;
  while (lane != nullptr && lane->converting.load() == n) (void)m_progress->Wait(INFINITE);
}

// The pauses wait on the stop event, so a stop ends them at once.
uint32_t DecodeAheadWorker::ThreadMain(void* parameter) {
  auto* self = static_cast<DecodeAheadWorker*>(parameter);
  if (self == nullptr) return static_cast<uint32_t>(E_INVALIDARG);
  while (!self->IsStopRequested()) {
    const HRESULT r = self->Step();
    self->m_stopEvent->Lock(r >= 0 ? kPauseAfterStepMs : kPauseAfterFailedStepMs);
  }
  ServiceLock lock(self->m_lock);
  self->FinishConversion();  // the stage's buffer goes back with the rest
  self->m_ring.Flush();
  return 0;
}

// The step decodes frame n while the stage still converts the frame before it, then hands n
// over and returns: the conversion runs on through the pause after the step.
HRESULT DecodeAheadWorker::Step() {
  CPixelBuffer* buffer = m_ring.AcquireFreeBuffer(kStepFreeBufferWaitMs);
  if (buffer == nullptr) return E_ABORT;
  ServiceLock lock(m_lock);
  HRESULT r;
  try {
    const int n = m_frames.NextFrame();
    buffer->m_frame = n;
    const AVFrame* picture = nullptr;
    FrameConverter* converter = nullptr;
    r = m_frames.Decode(n, *buffer, &picture, &converter);
    if (m_stageFailedFrame.load() >= 0) {
      // An earlier frame was not converted, and the ones after it were given back: the worker
      // goes back to it once the lanes are done.
      FinishConversion();
      m_frames.SetDelivered(m_stageFailedFrame.exchange(-1) - 1);
      r = E_FAIL;
    }
    if (r >= 0) r = HandOver(n, *picture, *converter, buffer);
    if (r >= 0) {
      buffer = nullptr;  // the stage's now
      m_frames.SetDelivered(n);
    }
  } catch (...) {
    r = E_FAIL;
  }
  if (buffer != nullptr) (void)m_ring.ReleaseBuffer(buffer);
  // A failure other than a missing buffer repeats until the host moves on: the ring cannot fill.
  m_stalled.store(r < 0);
  if (r < 0) (void)m_progress->Set();
  return r;
}

// The lane's job holds its own reference to the picture, so the step may decode on into the
// walker's picture meanwhile. A range the picture does not state is set on that reference as
// the frames before it stated it, in frame order here: the lane's converter has not seen them.
HRESULT DecodeAheadWorker::HandOver(int n, const AVFrame& picture, FrameConverter& converter, CPixelBuffer* buffer) {
  if (m_stage == nullptr || m_lanes.empty()) return E_POINTER;
  m_stage->FinishLane(m_stage->NextLane());
  Lane& lane = *m_lanes[static_cast<size_t>(m_stage->NextLane()) % m_lanes.size()];
  if (const HRESULT followed = lane.converter.Follow(converter); FAILED(followed)) return followed;
  lane.converter.SetThreadCount(converter.ThreadCount() > 0 ? converter.ThreadCount() : m_bands);
  av_frame_unref(lane.picture.get());
  if (av_frame_ref(lane.picture.get(), &picture) < 0) return E_OUTOFMEMORY;
  const AVColorRange range = converter.NoteRange(picture);
  if (FrameConverter::RangeOf(picture) == AVCOL_RANGE_UNSPECIFIED) lane.picture->color_range = range;
  lane.frame = n;
  lane.converting.store(n);
  lane.buffer = buffer;
  lane.converted = false;
  // The job is the rest of the step, where exceptions end: a failure gives the buffer back. Both
  // parts find what they need in the lane, so the step makes nothing for them per frame.
  m_stage->Submit(
      [&lane] {
        try {
          auto* pixels = static_cast<uint8_t*>(lane.buffer->m_data);
          lane.converted = lane.converter.Convert(*lane.picture, pixels, lane.converter.Stride()) >= 0;
        } catch (...) {
          lane.converted = false;
        }
        av_frame_unref(lane.picture.get());  // the decoder's picture goes back to its pool now
      },
      [this, &lane] {
        if (lane.converted && m_stageFailedFrame.load() < 0) {
          (void)m_ring.CommitBuffer(lane.buffer, INFINITE);
        } else {
          (void)m_ring.ReleaseBuffer(lane.buffer);
          int none = -1;
          if (!lane.converted) (void)m_stageFailedFrame.compare_exchange_strong(none, lane.frame);
        }
        lane.converting.store(-1);
        (void)m_progress->Set();
      });
  return S_OK;
}

// Without a running thread the ring cannot fill, and neither can it while the steps fail (past
// the end of the stream). The wait blocks on the worker's progress, which every commit and every
// failed step signal.
HRESULT DecodeAheadWorker::WaitFull(DWORD timeoutMs) {
  if (!IsRunning()) return m_ring.WaitFull(0) ? S_OK : E_ABORT;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (;;) {
    if (m_ring.WaitFull(0)) return S_OK;
    if (m_stalled.load()) return E_ABORT;
    DWORD remaining = INFINITE;
    if (timeoutMs != INFINITE) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      if (waited >= static_cast<int64_t>(timeoutMs)) return E_ABORT;
      remaining = timeoutMs - static_cast<DWORD>(waited);
    }
    (void)m_progress->Wait(remaining);
  }
}
