// CPixelBuffer: one frame's storage, from the block allocator, external memory or a GL buffer object.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>

#include "buffers/RingBuffer.h"
#include "buffers/TaggedStorage.h"
#include "buffers/allocator/BlockAllocator.h"
#include "platform/GlContext.h"
#include "platform/Status.h"

// Used by one thread at a time: the thread that holds its slot. The GL operations need a current
// GL context on the calling thread. Pixel buffer objects and their arrays come from the block
// allocator (tag 104).
class CPixelBuffer : public TaggedStorage<blockalloc::TAG_PIXEL_BUFFERS> {
 public:
  CPixelBuffer();
  virtual ~CPixelBuffer();
  CPixelBuffer(const CPixelBuffer&) = delete;
  CPixelBuffer& operator=(const CPixelBuffer&) = delete;

  // The owning ring's Release of this slot; E_POINTER without an owner.
  virtual HRESULT Release();
  // Gives the buffer size bytes in the mode flags selects: S_OK (a GL failure falls back to system
  // memory); the last-error status when the allocator refuses.
  [[nodiscard]] virtual HRESULT Allocate(unsigned size, unsigned flags);
  // Sets the memory of a PBF_EXTERNAL buffer; ignored otherwise.
  virtual void SetData(void* data);
  // Frees the storage and empties the buffer; false when there was nothing to free.
  virtual bool Free();
  // Copies bytes (m_size when 0) into the memory; false for a null source, too many bytes or no memory.
  virtual bool Write(const void* src, unsigned bytes);
  // Re-specifies the bound buffer's store with no data; false without GL or on a GL error.
  virtual bool Orphan(GLenum usage);
  // Binds (or unbinds) the GL object, leaving it unmapped; false without GL or on a GL error.
  virtual bool Bind(bool on);
  virtual bool IsGL();
  // Maps the GL object into m_data; false without GL or when mapping fails.
  virtual bool Map(GLenum access);
  // Unmaps a mapped GL object; false without GL.
  virtual bool Unmap();
  virtual bool SameFormat(const CPixelBuffer* other);
  virtual void ResetMembers();

  // Makes the GL buffer object: S_OK; E_NOTIMPL without a usable GL context; E_OUTOFMEMORY when
  // no name is given; HRESULT_FROM_GL(the GL error) when binding or sizing fails.
  [[nodiscard]] HRESULT CreateGL(unsigned size, GLenum target, GLenum usage);

  CRingBuffer* m_owner = nullptr;
  int32_t m_index = 0;
  GLenum m_format = GL_RGBA;
  GLenum m_target = GL_PIXEL_PACK_BUFFER;
  uint32_t m_flags = 0;  // never holds PBF_REALLOC
  void* m_data = nullptr;
  GLuint m_glName = 0;
  uint32_t m_size = 0;
  int32_t m_frame = -1;  // frame tag; -1 = none
};

