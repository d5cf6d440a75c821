// FfInProc: the decode-ahead ring and thread, and frame delivery with Fetch and ReleaseFrame.
#include <exception>
#include <new>
#include <system_error>

#include "decoder/FfInProc.h"
#include "decoder/ServiceLock.h"
#include "platform/LastError.h"
#include "platform/SystemMemory.h"

namespace {

constexpr DWORD kStepFreeBufferWaitMs = 16;  // a step waits this long for a free ring buffer
constexpr DWORD kFetchFreeBufferWaitMs = 0;  // Fetch never waits for one
constexpr DWORD kPauseAfterStepMs = 1;
constexpr DWORD kPauseAfterFailedStepMs = 16;
// Wait watches the worker in slices of this length, so that it ends when the ring cannot fill.
constexpr DWORD kWaitSliceMs = 50;

}  // namespace

bool FfInProc::IsDecodeAheadRunning() { return m_thread != nullptr; }

bool FfInProc::IsStopRequested() { return m_stopEvent != nullptr && m_stopEvent->Lock(0); }

bool FfInProc::HasBuffers() { return m_ring.Capacity() != 0; }

// The ring is made again, which must not happen under a running worker: refused meanwhile.
HRESULT FfInProc::AllocateBuffers(int count) {
  if (IsDecodeAheadRunning()) return AV_E_DECODE_AHEAD_RUNNING;
  if (count < 0) return E_INVALIDARG;
  const int size = IAvStream::FrameSize();
  if (size <= 0) return E_INVALIDARG;
  // Buffers that cannot all fit in the machine's memory are refused before any is made (the
  // ring in place stays), rather than the system ending the service once decoding fills them.
  const uint64_t physical = platform::PhysicalMemoryBytes();
  if (physical != 0 && static_cast<uint64_t>(size) * static_cast<uint64_t>(count) > physical) return E_OUTOFMEMORY;
  return m_ring.CreateBuffers(static_cast<unsigned>(size), PBF_HEAP, static_cast<unsigned>(count));
}

// A stop event is made again when DestroyStopEvent removed it, so a running thread always has
// its signal.
HRESULT FfInProc::StartDecodeAhead() {
  if (IsDecodeAheadRunning()) return S_FALSE;
  if (!HasBuffers()) return E_INVALIDARG;
  try {
    if (m_stopEvent == nullptr) m_stopEvent = std::make_unique<CEvent>(false, true);
    if (m_stagePicture == nullptr) m_stagePicture.reset(av_frame_alloc());
    if (m_stagePicture == nullptr) return E_OUTOFMEMORY;
    m_stage = std::make_unique<ConvertStage>();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::system_error&) {
    return E_FAIL;  // no thread for the stage
  }
  m_stageFailedFrame = -1;
  // Playback keeps the decoder's pictures within the budget; the worker starts at frame 0 and
  // repositions there after a change of decoder.
  m_budgetDecoderOnly = true;
  (void)UseWideDecoder(false);
  CWinThread* thread =
      AfxBeginThread(&FfInProc::DecodeAheadThread, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED, nullptr);
  if (thread == nullptr) {
    const HRESULT failed = LastErrorStatus();
    m_stage.reset();
    m_budgetDecoderOnly = false;
    return failed;
  }
  m_thread.reset(thread);
  SetFrameIndex(-1);
  m_workerStalled.store(false);
  m_stopEvent->ResetEvent();
  m_thread->m_bAutoDelete = false;
  m_thread->ResumeThread();
  return S_OK;
}

// Drops a lock kept for an output-buffer hand-out first: the worker's final flush needs it.
HRESULT FfInProc::StopDecodeAhead() {
  if (!IsDecodeAheadRunning()) return S_FALSE;
  ReleaseOutputHandOut();
  m_stopEvent->SetEvent();
  m_thread->Wait(INFINITE);
  m_thread.reset();
  m_stage.reset();  // idle since the worker's final flush
  m_budgetDecoderOnly = false;
  return S_OK;
}

// Stops a running thread first, so that it never waits on an event that is gone.
HRESULT FfInProc::DestroyStopEvent() {
  if (IsDecodeAheadRunning()) StopDecodeAhead();
  m_stopEvent.reset();
  return S_OK;
}

// The pauses wait on the stop event, so a stop ends them at once.
uint32_t FfInProc::DecodeAheadThread(void* service) {
  auto* self = static_cast<FfInProc*>(service);
  if (self == nullptr) return static_cast<uint32_t>(E_INVALIDARG);
  while (!self->IsStopRequested()) {
    const HRESULT r = self->DecodeAheadStep();
    self->m_stopEvent->Lock(r >= 0 ? kPauseAfterStepMs : kPauseAfterFailedStepMs);
  }
  ServiceLock lock(*self);
  self->FinishConversion();  // the stage's buffer goes back with the rest
  self->m_ring.Flush();
  return 0;
}

// The step decodes frame n while the stage still converts the frame before it, then hands n
// over and returns: the conversion runs on through the pause after the step.
HRESULT FfInProc::DecodeAheadStep() {
  CPixelBuffer* buffer = m_ring.AcquireFreeBuffer(kStepFreeBufferWaitMs);
  if (buffer == nullptr) return E_ABORT;
  ServiceLock lock(*this);
  HRESULT r;
  try {
    int current = -1;
    GetFrameIndex(&current);
    const int n = current + 1;
    buffer->m_frame = n;
    r = FitsFrame(buffer) ? FfInProc::Seek(n) : E_INVALIDARG;
    if (r >= 0 && !m_havePicture) r = E_FAIL;
    FinishConversion();
    if (m_stageFailedFrame >= 0) {
      // Frame n-1 or earlier was not converted: the worker goes back to it.
      SetFrameIndex(m_stageFailedFrame - 1);
      m_stageFailedFrame = -1;
      r = E_FAIL;
    }
    if (r >= 0) r = HandOver(n, buffer);
    if (r >= 0) {
      buffer = nullptr;  // the stage's now
      SetFrameIndex(n);
    }
  } catch (...) {
    r = E_FAIL;
  }
  if (buffer != nullptr) (void)m_ring.ReleaseBuffer(buffer);
  // A failure other than a missing buffer repeats until the host moves on: the ring cannot fill.
  m_workerStalled.store(r < 0);
  return r;
}

// The stage's job holds its own reference to the picture, so the step may decode on into
// m_decoded meanwhile.
HRESULT FfInProc::HandOver(int n, CPixelBuffer* buffer) {
  if (m_stage == nullptr || m_stagePicture == nullptr) return E_POINTER;
  av_frame_unref(m_stagePicture.get());
  if (av_frame_ref(m_stagePicture.get(), m_decoded.get()) < 0) return E_OUTOFMEMORY;
  // The job is the rest of the step, where exceptions end: a failure gives the buffer back.
  m_stage->Submit([this, n, buffer] {
    bool converted = false;
    try {
      auto* pixels = static_cast<uint8_t*>(buffer->m_data);
      converted = m_converter.Convert(*m_stagePicture, pixels, m_converter.Stride()) >= 0;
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
  });
  return S_OK;
}

void FfInProc::ReleaseOutputHandOut() {
  if (!m_handOutLocked) return;
  m_handOutLocked = false;
  Unlock();
}

HRESULT FfInProc::Fetch(int frame, void** pixels) {
  if (pixels == nullptr) return E_INVALIDARG;
  ReleaseOutputHandOut();
  CPixelBuffer* buffer = m_ring.FindFrame(frame);
  if (buffer == nullptr && m_stage != nullptr) {
    // A host that fetches faster than decode-ahead finds its frame still in the conversion
    // stage: waiting for it here rather than under the service lock lets the worker decode the
    // next frame meanwhile. The stage is the command thread's to end, so it stays.
    m_stage->Finish();
    buffer = m_ring.FindFrame(frame);
  }
  if (buffer != nullptr) {
    *pixels = buffer->m_data;
    return S_OK;
  }
  Lock(INFINITE);
  HRESULT r;
  try {
    FinishConversion();  // the frame may be the one the stage is converting
    buffer = m_ring.FindFrame(frame);
    if (buffer != nullptr) {
      r = S_OK;
    } else {
      buffer = m_ring.AcquireFreeBuffer(kFetchFreeBufferWaitMs);
      if (buffer != nullptr && !FitsFrame(buffer)) {
        (void)m_ring.ReleaseBuffer(buffer);  // the ring was made for another source
        buffer = nullptr;
      }
      if (buffer != nullptr) {
        buffer->m_frame = frame;
        r = DecodeInto(buffer);
        (void)m_ring.Hold(buffer);
      } else {
        r = DecodeFrame(frame);
      }
    }
  } catch (...) {
    buffer = nullptr;
    r = E_FAIL;
  }
  if (r < 0 || buffer != nullptr || m_outputBuffer == nullptr) {
    Unlock();
    if (r < 0) return r;
    *pixels = buffer != nullptr ? buffer->m_data : nullptr;
    return r;
  }
  // The output buffer: the lock stays held until ReleaseFrame.
  m_handOutLocked = true;
  *pixels = m_outputBuffer->data;
  return r;
}

HRESULT FfInProc::ReleaseFrame() {
  const HRESULT r = m_ring.Hold(nullptr);
  ReleaseOutputHandOut();
  return r;
}

// Without a running worker the ring cannot fill, and neither can it while the worker fails its
// steps (past the end of the stream): such a wait ends with E_ABORT instead of never. A frame
// still handed out in the output buffer is given up first.
HRESULT FfInProc::Wait(DWORD timeoutMs) {
  ReleaseOutputHandOut();  // the worker needs the lock to fill the ring
  if (!IsDecodeAheadRunning()) return m_ring.WaitFull(0) ? S_OK : E_ABORT;
  DWORD waited = 0;
  for (;;) {
    const DWORD slice = timeoutMs == INFINITE || timeoutMs - waited > kWaitSliceMs ? kWaitSliceMs : timeoutMs - waited;
    if (m_ring.WaitFull(slice)) return S_OK;
    if (m_workerStalled.load()) return E_ABORT;
    if (timeoutMs != INFINITE) {
      waited += slice;
      if (waited >= timeoutMs) return E_ABORT;
    }
  }
}
