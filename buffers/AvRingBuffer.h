// AvRingBuffer: the decode-ahead ring; buffers carry frame tags and the reader holds one at a time.
// Portable: no operating-system header may be included here.
#pragma once

#include "buffers/PixelRingBuffer.h"

// Writers stamp m_frame before filling a buffer; the one reader finds frames by tag and holds at
// most one. The held buffer is guarded by the ring's lock, so a Flush from another thread and the
// reader's Hold or FindFrame never release the same slot twice.
class AvRingBuffer : public CPixelRingBuffer {
 public:
  AvRingBuffer() = default;

  // Frees every slot and forgets the held buffer, whose slot the flush gave back.
  int Flush() override;
  void ResetMembers() override;

  // A free buffer, taken for writing; null when none in time.
  [[nodiscard]] CPixelBuffer* AcquireFreeBuffer(DWORD timeoutMs);
  // Release of the buffer's slot; E_INVALIDARG for null.
  HRESULT ReleaseBuffer(CPixelBuffer* buffer);
  // Commit of the buffer's slot; E_INVALIDARG for null.
  HRESULT CommitBuffer(CPixelBuffer* buffer, DWORD timeoutMs);
  // Releases the held buffer's slot (its result) and holds buffer instead; S_OK when none was held.
  HRESULT Hold(CPixelBuffer* buffer);
  // Takes ready buffers oldest first, releasing those with another tag, until one carries tag;
  // releases the previously held buffer and holds the result. Null when no ready frame matches.
  // The held buffer, when it carries tag, is the result at once; and a tag that was the last one
  // found or held, since released, drops nothing: a reader that reads a frame again still finds
  // the frames after it.
  CPixelBuffer* FindFrame(int tag);
  CPixelBuffer* Held();
  // The tag FindFrame found or Hold held last, -1 for none since the last flush.
  int LastTag();

 private:
  CPixelBuffer* m_held = nullptr;  // guarded by m_hMutex
  int m_lastTag = -1;              // guarded by m_hMutex
};
