// Portable: CPixelBuffer's storage modes: block allocator, external memory, GL buffer objects.
#include "buffers/PixelBuffer.h"

#include "buffers/StreamCopy.h"
#include "buffers/allocator/BlockAllocator.h"
#include "platform/LastError.h"

namespace {

// Names and lines given to the block allocator with pixel memory, for its diagnostics.
constexpr const char* PIXEL_MODULE = ".\\RingBuffer";
constexpr uint32_t PIXEL_ALLOCATE_LINE = 533;
constexpr uint32_t PIXEL_RELEASE_LINE = 758;

constexpr uint32_t PBF_GL = PBF_GL_PACK | PBF_GL_UNPACK;

// The table of the current context when its buffer-object path is usable, else null.
const platform::GlContextTable* UsableGl() {
  const platform::GlContextTable* gl = platform::glewGetContext();
  return gl != nullptr && gl->pixelBufferObject ? gl : nullptr;
}

}  // namespace

CPixelBuffer::CPixelBuffer() = default;

CPixelBuffer::~CPixelBuffer() { CPixelBuffer::Free(); }

HRESULT CPixelBuffer::Release() { return m_owner != nullptr ? m_owner->Release(m_index) : E_POINTER; }

HRESULT CPixelBuffer::Allocate(unsigned size, unsigned flags) {
  if (size == m_size && flags == m_flags) return S_OK;
  Free();
  uint32_t f = flags & ~PBF_REALLOC;
  if ((f & PBF_GL) != 0) {
    const bool unpack = (f & PBF_GL_UNPACK) != 0;
    const HRESULT hr = CreateGL(size, unpack ? GL_PIXEL_UNPACK_BUFFER : GL_PIXEL_PACK_BUFFER,
                                unpack ? GL_STREAM_DRAW : GL_DYNAMIC_READ);
    if (SUCCEEDED(hr)) {
      m_flags = f;
      m_size = size;
      return S_OK;
    }
    f &= ~PBF_GL;  // system memory instead; the GL failure is not reported
  }
  if ((f & PBF_EXTERNAL) != 0) {
    m_data = nullptr;  // the memory comes with SetData
  } else if ((f & PBF_HEAP) != 0) {
    m_data = blockalloc::Allocate(size, blockalloc::TAG_PIXEL_MEMORY, 0, PIXEL_MODULE, PIXEL_ALLOCATE_LINE);
    if (m_data == nullptr) {
      const HRESULT hr = LastErrorStatus();
      return FAILED(hr) ? hr : E_OUTOFMEMORY;
    }
  }
  m_flags = f;
  m_size = size;
  return S_OK;
}

void CPixelBuffer::SetData(void* data) {
  if ((m_flags & PBF_EXTERNAL) != 0) m_data = data;
}

bool CPixelBuffer::Free() {
  if (IsGL()) {
    Bind(true);
    Bind(false);
    platform::glewGetContext()->glDeleteBuffers(1, &m_glName);
    ResetMembers();
    return true;
  }
  if (m_data == nullptr) return false;
  // Only memory that came from the block allocator goes back to it: external memory is only
  // forgotten, and so is the mapping of a GL buffer whose context is not current here.
  if ((m_flags & (PBF_EXTERNAL | PBF_GL)) == 0 && (m_flags & PBF_HEAP) != 0) {
    blockalloc::Release(m_data, blockalloc::TAG_PIXEL_MEMORY, 0, PIXEL_MODULE, PIXEL_RELEASE_LINE);
  }
  m_data = nullptr;
  ResetMembers();
  return true;
}

bool CPixelBuffer::Write(const void* src, unsigned bytes) {
  if (src == nullptr || bytes > m_size || m_data == nullptr) return false;
  StreamCopyLarge(m_data, src, bytes != 0 ? bytes : m_size);
  return true;
}

bool CPixelBuffer::Orphan(GLenum usage) {
  const platform::GlContextTable* gl = UsableGl();
  if (gl == nullptr) return false;
  gl->glBufferData(m_target, static_cast<GLsizeiptr>(m_size), nullptr, usage);
  return platform::glGetError() == GL_NO_ERROR;
}

bool CPixelBuffer::Bind(bool on) {
  if (!IsGL()) return false;
  const platform::GlContextTable* gl = platform::glewGetContext();
  (void)platform::glGetError();
  if (!on && m_data != nullptr) {
    // A mapped buffer is unmapped while it is bound, so that unbinding never leaves it mapped.
    gl->glBindBuffer(m_target, m_glName);
    gl->glUnmapBuffer(m_target);
    m_data = nullptr;
  }
  gl->glBindBuffer(m_target, on ? m_glName : 0);
  if (platform::glGetError() != GL_NO_ERROR) return false;
  return Unmap();
}

// The buffer's own fields are tested first, so that heap and external buffers never load the
// system's GL libraries.
bool CPixelBuffer::IsGL() {
  return (m_flags & PBF_GL) != 0 && m_glName != 0 && UsableGl() != nullptr;
}

bool CPixelBuffer::Map(GLenum access) {
  if (!IsGL()) return false;
  m_data = platform::glewGetContext()->glMapBuffer(m_target, access);
  return m_data != nullptr;
}

bool CPixelBuffer::Unmap() {
  if (!IsGL()) return false;
  if (m_data != nullptr) {
    platform::glewGetContext()->glUnmapBuffer(m_target);
    m_data = nullptr;
  }
  return true;
}

bool CPixelBuffer::SameFormat(const CPixelBuffer* other) {
  return other != nullptr && other->m_size == m_size && other->m_format == m_format && other->m_flags == m_flags;
}

void CPixelBuffer::ResetMembers() {
  m_owner = nullptr;
  m_index = 0;
  m_format = GL_RGBA;
  m_target = GL_PIXEL_PACK_BUFFER;
  m_flags = 0;
  m_data = nullptr;
  m_glName = 0;
  m_size = 0;
  m_frame = -1;
}

HRESULT CPixelBuffer::CreateGL(unsigned size, GLenum target, GLenum usage) {
  const platform::GlContextTable* gl = UsableGl();
  if (gl == nullptr) return E_NOTIMPL;
  for (int i = 0; i < 11 && platform::glGetError() != GL_NO_ERROR; ++i) {
  }
  gl->glGenBuffers(1, &m_glName);
  if (m_glName == 0) return E_OUTOFMEMORY;
  // A failure deletes the name again; a buffer that was bound is unbound first.
  auto fail = [&](GLenum error, bool bound) {
    if (bound) gl->glBindBuffer(target, 0);
    gl->glDeleteBuffers(1, &m_glName);
    m_glName = 0;
    (void)platform::glGetError();
    return HRESULT_FROM_GL(error);
  };
  gl->glBindBuffer(target, m_glName);
  if (GLenum error = platform::glGetError(); error != GL_NO_ERROR) return fail(error, false);
  gl->glBufferData(target, static_cast<GLsizeiptr>(size), nullptr, usage);
  if (GLenum error = platform::glGetError(); error != GL_NO_ERROR) return fail(error, true);
  m_target = target;
  return S_OK;
}
