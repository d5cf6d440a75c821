// CPixelRingBuffer: a ring whose every slot owns one pixel buffer of the same size and mode.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>
#include <memory>

#include "buffers/MemoryRegion.h"
#include "buffers/PixelBuffer.h"
#include "buffers/RingBuffer.h"

// The create calls, Reallocate's set-up and Close must not run while another thread uses the ring.
class CPixelRingBuffer : public CRingBuffer {
 public:
  CPixelRingBuffer() = default;
  ~CPixelRingBuffer() override;

  bool Close() override;
  void ResetMembers() override;

  // Slots over caller-owned memory: S_OK; E_INVALIDARG for no region, no slots or stride 0;
  // E_FAIL for any later failure (the ring is then closed).
  [[nodiscard]] virtual HRESULT CreateOnRegion(const MemoryRegion* region, unsigned flags);
  // count slots of size bytes each: S_OK (also when the ring is only flushed for reuse);
  // E_INVALIDARG for count or size 0; E_OUTOFMEMORY or the failing call's status (ring closed).
  [[nodiscard]] virtual HRESULT CreateBuffers(unsigned size, unsigned flags, unsigned count);
  // CreateBuffers of width * height * bytesPerPixel bytes, recording the three factors.
  [[nodiscard]] virtual HRESULT CreateImages(unsigned width, unsigned height, unsigned bytesPerPixel,
                                             unsigned flags, unsigned count);
  // Allocates every free slot's buffer again; false without buffers or when one fails.
  virtual bool Reallocate();
  // Buffer of a slot; null out of range or without buffers.
  virtual CPixelBuffer* GetBuffer(unsigned index);
  // An array of count empty buffers from the block allocator; null when refused.
  virtual CPixelBuffer* NewBuffers(unsigned count);

 protected:
  std::unique_ptr<CPixelBuffer[]> m_buffers;  // m_capacity buffers, from NewBuffers
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_bytesPerPixel = 0;
  MemoryRegion m_region;  // the region of CreateOnRegion, for Reallocate
};
