// IAvStream: the base class's own operations.
#include "decoder/IAvStream.h"

HRESULT IAvStream::GetFrameIndex(int* out) {
  if (out == nullptr) return E_POINTER;
  *out = m_frameIndex.load(std::memory_order_relaxed);
  return S_OK;
}

HRESULT IAvStream::SetFrameIndex(int index) {
  // Relaxed order keeps the index itself atomic but orders no other data around it.
  m_frameIndex.store(index, std::memory_order_relaxed);
  return S_OK;
}

const char* IAvStream::GetName() { return m_name.GetString(); }

HRESULT IAvStream::SetName(const char* name) {
  m_name = name;
  return S_OK;
}

// Each row is padded to four bytes: 3 pixels at 24 bits take 12, not 9.
int IAvStream::FrameSize() { return RoundUpTo4(Width() * (BitsPerPixel() / 8)) * Height(); }
