#include "decoder/engine/DecodeAheadWorker.h"

#include <chrono>
#include <new>

#include "decoder/engine/ServiceLock.h"
#include "platform/LastError.h"

namespace {

constexpr DWORD kStepFreeBufferWaitMs = 16;  // a step waits this long for a free ring buffer
constexpr DWORD kPauseAfterStepMs = 1;
constexpr DWORD kPauseAfterFailedStepMs = 16;

}  // namespace

DecodeAheadWorker::DecodeAheadWorker(ICriticalSection& lock, AvRingBuffer& ring, Frames& frames)
    : m_lock(lock), m_ring(ring), m_frames(frames), m_stopEvent(std::make_unique<CEvent>(false, true)) {}

DecodeAheadWorker::~DecodeAheadWorker() { (void)Stop(); }

bool DecodeAheadWorker::IsStopRequested() const { return m_stopEvent != nullptr && m_stopEvent->Lock(0); }

HRESULT DecodeAheadWorker::Start() {
  if (IsRunning()) return S_FALSE;
  try {
    if (m_stopEvent == nullptr) m_stopEvent = std::make_unique<CEvent>(false, true);
    if (m_stagePicture == nullptr) m_stagePicture.reset(av_frame_alloc());
    if (m_stagePicture == nullptr) return E_OUTOFMEMORY;
    if (m_progress == nullptr) m_progress = platform::Event::Create(false, false);
    if (m_progress == nullptr) return LastErrorStatus();
    m_stage = std::make_unique<ConvertStage>();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (!m_stage->Ready()) {
    const HRESULT failed = LastErrorStatus();
    m_stage.reset();
    return FAILED(failed) ? failed : E_FAIL;
  }
  m_stageFailedFrame = -1;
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
    FinishConversion();
    if (m_stageFailedFrame >= 0) {
      // Frame n-1 or earlier was not converted: the worker goes back to it.
      m_frames.SetDelivered(m_stageFailedFrame - 1);
      m_stageFailedFrame = -1;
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

// The stage's job holds its own reference to the picture, so the step may decode on into the
// walker's picture meanwhile.
HRESULT DecodeAheadWorker::HandOver(int n, const AVFrame& picture, FrameConverter& converter, CPixelBuffer* buffer) {
  if (m_stage == nullptr || m_stagePicture == nullptr) return E_POINTER;
  av_frame_unref(m_stagePicture.get());
  if (av_frame_ref(m_stagePicture.get(), &picture) < 0) return E_OUTOFMEMORY;
  // The job is the rest of the step, where exceptions end: a failure gives the buffer back.
  m_stage->Submit([this, n, buffer, &converter] {
    bool converted = false;
    try {
      auto* pixels = static_cast<uint8_t*>(buffer->m_data);
      converted = converter.Convert(*m_stagePicture, pixels, converter.Stride()) >= 0;
    } catch (...) {
      converted = false;
    }
    if (converted) {
      (void)m_ring.CommitBuffer(buffer, INFINITE);
    } else {
      (void)m_ring.ReleaseBuffer(buffer);
      m_stageFailedFrame = n;
    }
    av_frame_unref(m_stagePicture.get());  // the decoder's picture goes back to its pool now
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
