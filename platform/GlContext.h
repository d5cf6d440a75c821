// OpenGL entry points of the context current on the calling thread, loaded from the system at run time.
// Portable: no operating-system or OpenGL header may be included here.
#pragma once

#include <cstddef>
#include <cstdint>

using GLenum = uint32_t;
using GLuint = uint32_t;
using GLint = int32_t;
using GLsizei = int32_t;
using GLboolean = uint8_t;
using GLsizeiptr = std::ptrdiff_t;

constexpr GLenum GL_NO_ERROR = 0;
constexpr GLenum GL_INVALID_ENUM = 0x0500;
constexpr GLenum GL_INVALID_VALUE = 0x0501;
constexpr GLenum GL_INVALID_OPERATION = 0x0502;
constexpr GLenum GL_OUT_OF_MEMORY = 0x0505;
constexpr GLenum GL_RGBA = 0x1908;
constexpr GLenum GL_VERSION = 0x1F02;
constexpr GLenum GL_EXTENSIONS = 0x1F03;
constexpr GLenum GL_ARRAY_BUFFER = 0x8892;
constexpr GLenum GL_READ_ONLY = 0x88B8;
constexpr GLenum GL_WRITE_ONLY = 0x88B9;
constexpr GLenum GL_READ_WRITE = 0x88BA;
constexpr GLenum GL_STREAM_DRAW = 0x88E0;
constexpr GLenum GL_STREAM_READ = 0x88E1;
constexpr GLenum GL_DYNAMIC_READ = 0x88E9;
constexpr GLenum GL_PIXEL_PACK_BUFFER = 0x88EB;
constexpr GLenum GL_PIXEL_UNPACK_BUFFER = 0x88EC;
constexpr GLenum GL_PIXEL_PACK_BUFFER_BINDING = 0x88ED;
constexpr GLenum GL_PIXEL_UNPACK_BUFFER_BINDING = 0x88EF;

namespace platform {

// The buffer-object entry points (OpenGL 1.5) of one GL context.
struct GlContextTable {
  void (*glGenBuffers)(GLsizei n, GLuint* buffers) = nullptr;
  void (*glBindBuffer)(GLenum target, GLuint buffer) = nullptr;
  void (*glBufferData)(GLenum target, GLsizeiptr size, const void* data, GLenum usage) = nullptr;
  void (*glDeleteBuffers)(GLsizei n, const GLuint* buffers) = nullptr;
  void* (*glMapBuffer)(GLenum target, GLenum access) = nullptr;
  GLboolean (*glUnmapBuffer)(GLenum target) = nullptr;

  // Gates the pixel buffer's GL path: set when the context is desktop OpenGL 2.1 or later (pixel
  // buffer object targets are core there) or offers GL_ARB_pixel_buffer_object on 1.5 or later,
  // and all six entry points above were found.
  bool pixelBufferObject = false;
};

// The table of the GL context current on the calling thread, or null when there is none or no GL
// library is installed. The table stays valid while the thread lives.
const GlContextTable* glewGetContext();

// The current context's error flag (GL_NO_ERROR without a context).
GLenum glGetError();

// True when the space-separated GL_EXTENSIONS list names `name` as a whole word; false for null.
bool HasGlExtension(const char* extensions, const char* name);

}  // namespace platform
