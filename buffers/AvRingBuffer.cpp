// Portable: AvRingBuffer, the frame-tagged ring the decoder decodes ahead into.
#include "buffers/AvRingBuffer.h"

int AvRingBuffer::Flush() {
  Lock lock(*this);
  const int dropped = CPixelRingBuffer::Flush();
  m_held = nullptr;
  m_lastTag = -1;
  return dropped;
}

void AvRingBuffer::ResetMembers() {
  CPixelRingBuffer::ResetMembers();
  m_held = nullptr;
  m_lastTag = -1;
}

CPixelBuffer* AvRingBuffer::AcquireFreeBuffer(DWORD timeoutMs) {
  const int index = AcquireFree(timeoutMs);
  if (index < 0) return nullptr;
  CPixelBuffer* buffer = GetBuffer(static_cast<unsigned>(index));
  if (buffer == nullptr) (void)Release(index);  // a slot without a buffer is not kept taken
  return buffer;
}

HRESULT AvRingBuffer::ReleaseBuffer(CPixelBuffer* buffer) {
  return buffer != nullptr ? Release(buffer->m_index) : E_INVALIDARG;
}

HRESULT AvRingBuffer::CommitBuffer(CPixelBuffer* buffer, DWORD timeoutMs) {
  return buffer != nullptr ? Commit(buffer->m_index, timeoutMs) : E_INVALIDARG;
}

// Holding the buffer that is already held changes nothing: releasing its slot and keeping the
// buffer would let a later release take the slot from a writer.
HRESULT AvRingBuffer::Hold(CPixelBuffer* buffer) {
  Lock lock(*this);
  if (buffer == m_held) return S_OK;
  HRESULT hr = S_OK;
  if (m_held != nullptr) hr = Release(m_held->m_index);
  m_held = buffer;
  if (buffer != nullptr) m_lastTag = buffer->m_frame;
  return hr;
}

CPixelBuffer* AvRingBuffer::FindFrame(int tag) {
  Lock lock(*this);
  if (m_held != nullptr && m_held->m_frame == tag) return m_held;
  const bool again = tag == m_lastTag;
  CPixelBuffer* found = nullptr;
  for (int index = again ? -1 : AcquireReady(0); index >= 0; index = AcquireReady(0)) {
    CPixelBuffer* buffer = GetBuffer(static_cast<unsigned>(index));
    if (buffer == nullptr) {
      (void)Release(index);  // nothing to hold
      break;
    }
    if (buffer->m_frame == tag) {
      found = buffer;
      break;
    }
    (void)Release(buffer->m_index);
  }
  if (m_held != nullptr) (void)Release(m_held->m_index);
  m_held = found;
  if (found != nullptr) m_lastTag = tag;
  return found;
}

CPixelBuffer* AvRingBuffer::Held() {
  Lock lock(*this);
  return m_held;
}

int AvRingBuffer::LastTag() {
  Lock lock(*this);
  return m_lastTag;
}
