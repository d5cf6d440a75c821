// Win32: the GL entry points of the thread's current WGL context, from opengl32.dll at run time.
#include "platform/GlContext.h"

#include <cstdio>
#include <map>
#include <memory>

#include "platform/win32/WinSdk.h"

namespace platform {
namespace {

// What opengl32.dll exports itself; the buffer-object entry points come from wglGetProcAddress
// of the current context. The library stays loaded for the life of the process.
struct OpenGl32 {
  HGLRC(__stdcall* getCurrentContext)() = nullptr;
  PROC(__stdcall* getProcAddress)(const char*) = nullptr;
  const unsigned char*(__stdcall* getString)(GLenum) = nullptr;
  GLenum(__stdcall* getError)() = nullptr;
};

template <typename F>
void Resolve(F* target, FARPROC address) {
  *target = reinterpret_cast<F>(reinterpret_cast<void*>(address));
}

const OpenGl32* Library() {
  static const OpenGl32* const library = [] () -> const OpenGl32* {
    HMODULE module = ::LoadLibraryA("opengl32.dll");
    if (!module) return nullptr;
    static OpenGl32 functions;
    Resolve(&functions.getCurrentContext, ::GetProcAddress(module, "wglGetCurrentContext"));
    Resolve(&functions.getProcAddress, ::GetProcAddress(module, "wglGetProcAddress"));
    Resolve(&functions.getString, ::GetProcAddress(module, "glGetString"));
    Resolve(&functions.getError, ::GetProcAddress(module, "glGetError"));
    if (!functions.getCurrentContext || !functions.getProcAddress || !functions.getString || !functions.getError)
      return nullptr;
    return &functions;
  }();
  return library;
}

// wglGetProcAddress answers 0, 1, 2, 3 or -1 for a function the context does not have.
template <typename F>
void LoadEntry(const OpenGl32& gl, const char* name, F* target) {
  const intptr_t address = reinterpret_cast<intptr_t>(gl.getProcAddress(name));
  *target = (address >= -1 && address <= 3) ? nullptr : reinterpret_cast<F>(address);
}

void Fill(const OpenGl32& gl, GlContextTable* table) {
  LoadEntry(gl, "glGenBuffers", &table->glGenBuffers);
  LoadEntry(gl, "glBindBuffer", &table->glBindBuffer);
  LoadEntry(gl, "glBufferData", &table->glBufferData);
  LoadEntry(gl, "glDeleteBuffers", &table->glDeleteBuffers);
  LoadEntry(gl, "glMapBuffer", &table->glMapBuffer);
  LoadEntry(gl, "glUnmapBuffer", &table->glUnmapBuffer);
  int major = 0;
  int minor = 0;
  const char* version = reinterpret_cast<const char*>(gl.getString(GL_VERSION));
  if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2) return;
  const bool core = major > 2 || (major == 2 && minor >= 1);
  const bool extension = (major > 1 || (major == 1 && minor >= 5)) &&
                         HasGlExtension(reinterpret_cast<const char*>(gl.getString(GL_EXTENSIONS)),
                                      "GL_ARB_pixel_buffer_object");
  table->pixelBufferObject = (core || extension) && table->glGenBuffers && table->glBindBuffer &&
                             table->glBufferData && table->glDeleteBuffers && table->glMapBuffer &&
                             table->glUnmapBuffer;
}

}  // namespace

// One table per context that has been current on the thread, kept while the thread lives.
const GlContextTable* glewGetContext() {
  const OpenGl32* gl = Library();
  if (!gl) return nullptr;
  HGLRC context = gl->getCurrentContext();
  if (!context) return nullptr;
  thread_local std::map<HGLRC, std::unique_ptr<GlContextTable>> tables;
  std::unique_ptr<GlContextTable>& table = tables[context];
  if (!table) {
    table = std::make_unique<GlContextTable>();
    Fill(*gl, table.get());
  }
  return table.get();
}

GLenum glGetError() {
  const OpenGl32* gl = Library();
  if (!gl || !gl->getCurrentContext()) return GL_NO_ERROR;
  return gl->getError();
}

}  // namespace platform
