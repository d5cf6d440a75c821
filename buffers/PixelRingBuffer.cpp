// Portable: CPixelRingBuffer, a ring with one pixel buffer per slot.
#include "buffers/PixelRingBuffer.h"

#include <new>

CPixelRingBuffer::~CPixelRingBuffer() { CPixelRingBuffer::Close(); }

// The buffers go before the ring's objects; CRingBuffer::Close then calls ResetMembers.
bool CPixelRingBuffer::Close() {
  m_buffers.reset();  // each buffer's destructor frees its storage
  return CRingBuffer::Close();
}

void CPixelRingBuffer::ResetMembers() {
  CRingBuffer::ResetMembers();
  m_buffers.reset();
  m_width = 0;
  m_height = 0;
  m_bytesPerPixel = 0;
  m_region = MemoryRegion{};
}

HRESULT CPixelRingBuffer::CreateBuffers(unsigned size, unsigned flags, unsigned count) {
  if (count == 0 || size == 0) return E_INVALIDARG;
  if (m_buffers && flags == m_flags && m_capacity >= count && m_buffers[0].m_size == size) {
    Flush();
    return S_OK;
  }
  if (m_buffers) Close();
  const uint32_t f = flags & ~PBF_REALLOC;
  if (HRESULT hr = Create(count, f); FAILED(hr)) {
    Close();
    return hr;
  }
  m_buffers.reset(NewBuffers(count));
  if (!m_buffers) {
    Close();
    return E_OUTOFMEMORY;
  }
  for (unsigned i = 0; i < count; ++i) {
    CPixelBuffer* buffer = GetBuffer(i);
    if (buffer == nullptr) {
      Close();
      return E_OUTOFMEMORY;
    }
    // Allocate clears the slot index and owner, so they are set after it.
    if (HRESULT hr = buffer->Allocate(size, f); FAILED(hr)) {
      Close();
      return hr;
    }
    buffer->m_index = static_cast<int32_t>(i);
    buffer->m_owner = this;
  }
  m_flags = f;
  return S_OK;
}

// The product must fit in 32 bits: a size that wrapped round would give buffers smaller than one
// image, so such factors are refused as invalid.
HRESULT CPixelRingBuffer::CreateImages(unsigned width, unsigned height, unsigned bytesPerPixel, unsigned flags,
                                       unsigned count) {
  const uint64_t size = static_cast<uint64_t>(width) * height * bytesPerPixel;
  if (size > UINT32_MAX) return E_INVALIDARG;
  const HRESULT hr = CreateBuffers(static_cast<uint32_t>(size), flags, count);
  if (SUCCEEDED(hr)) {
    m_width = width;
    m_height = height;
    m_bytesPerPixel = bytesPerPixel;
  }
  return hr;
}

HRESULT CPixelRingBuffer::CreateOnRegion(const MemoryRegion* region, unsigned flags) {
  if (region == nullptr || region->m_slotCount == 0 || region->m_slotStride == 0) return E_INVALIDARG;
  uint32_t f = (flags & ~(PBF_GL_PACK | PBF_GL_UNPACK | PBF_HEAP)) | PBF_EXTERNAL;
  if (m_buffers && f == m_flags && m_capacity >= region->m_slotCount &&
      m_buffers[0].m_size == region->m_slotStride && m_buffers[0].m_data == region->SlotAddress(0)) {
    Flush();
    return S_OK;
  }
  if (m_buffers) Close();
  f &= ~PBF_REALLOC;
  bool made = SUCCEEDED(Create(region->m_slotCount, f));
  if (made) {
    m_buffers.reset(NewBuffers(region->m_slotCount));
    made = m_buffers != nullptr;
  }
  for (unsigned i = 0; made && i < region->m_slotCount; ++i) {
    CPixelBuffer* buffer = GetBuffer(i);
    made = buffer != nullptr && SUCCEEDED(buffer->Allocate(region->m_slotStride, f));
    if (made) {
      buffer->SetData(region->SlotAddress(static_cast<int32_t>(i)));
      buffer->m_index = static_cast<int32_t>(i);
      buffer->m_owner = this;
    }
  }
  if (!made) {
    Close();
    return E_FAIL;
  }
  m_flags = f;
  m_region = *region;
  return S_OK;
}

// The region of CreateOnRegion is kept (its three values, not the caller's object), so that
// re-allocated external buffers get their slot's memory back instead of ending without any.
bool CPixelRingBuffer::Reallocate() {
  if (!m_buffers) return false;
  bool ok = true;
  for (unsigned n = 0; n < m_capacity; ++n) {
    const int index = AcquireFree(INFINITE);
    if (index < 0) return false;
    CPixelBuffer* buffer = GetBuffer(static_cast<unsigned>(index));
    if (buffer == nullptr) {
      ok = false;
    } else {
      if (FAILED(buffer->Allocate(buffer->m_size, buffer->m_flags | PBF_REALLOC))) ok = false;
      if ((buffer->m_flags & PBF_EXTERNAL) != 0) buffer->SetData(m_region.SlotAddress(index));
      buffer->m_index = index;
      buffer->m_owner = this;
    }
    (void)Release(index);
  }
  return ok;
}

CPixelBuffer* CPixelRingBuffer::GetBuffer(unsigned index) {
  return m_buffers && index < m_capacity ? &m_buffers[index] : nullptr;
}

CPixelBuffer* CPixelRingBuffer::NewBuffers(unsigned count) { return new (std::nothrow) CPixelBuffer[count]; }
