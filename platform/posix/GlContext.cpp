// POSIX only: glewGetContext and glGetError, resolved at run time from libEGL.so.1 and libGL.so.1.
#include "platform/GlContext.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

using ProcAddressFn = void* (*)(const char* name);
using CurrentContextFn = void* (*)();
using GetErrorFn = GLenum (*)();
using GetStringFn = const uint8_t* (*)(GLenum name);

// The system's GL libraries, opened once and never closed (unloading GL drivers is unsafe while
// any of their threads or exit handlers remain). Either may be missing: then its API is never seen.
struct GlLibraries {
  CurrentContextFn eglGetCurrentContext = nullptr;
  ProcAddressFn eglGetProcAddress = nullptr;
  CurrentContextFn glXGetCurrentContext = nullptr;
  ProcAddressFn glXGetProcAddress = nullptr;
};

// Opens one window-system library and takes its current-context query and its resolver; both
// stay null unless the library and both entry points are there.
void OpenApi(const char* library, const char* currentName, const char* resolveName, CurrentContextFn* current,
             ProcAddressFn* resolve) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return;
  auto currentFn = reinterpret_cast<CurrentContextFn>(dlsym(handle, currentName));
  auto resolveFn = reinterpret_cast<ProcAddressFn>(dlsym(handle, resolveName));
  if (currentFn == nullptr || resolveFn == nullptr) return;
  *current = currentFn;
  *resolve = resolveFn;
}

const GlLibraries& Libraries() {
  static GlLibraries libraries;
  static std::once_flag once;
  std::call_once(once, [] {
    OpenApi("libEGL.so.1", "eglGetCurrentContext", "eglGetProcAddress", &libraries.eglGetCurrentContext,
            &libraries.eglGetProcAddress);
    OpenApi("libGL.so.1", "glXGetCurrentContext", "glXGetProcAddressARB", &libraries.glXGetCurrentContext,
            &libraries.glXGetProcAddress);
  });
  return libraries;
}

// The calling thread's current context and the resolver of its API; null context when none.
struct CurrentContext {
  void* context = nullptr;
  ProcAddressFn resolve = nullptr;
};

CurrentContext FindCurrentContext() {
  const GlLibraries& libraries = Libraries();
  if (libraries.eglGetCurrentContext) {
    if (void* context = libraries.eglGetCurrentContext()) return {context, libraries.eglGetProcAddress};
  }
  if (libraries.glXGetCurrentContext) {
    if (void* context = libraries.glXGetCurrentContext()) return {context, libraries.glXGetProcAddress};
  }
  return {};
}

// Desktop OpenGL 2.1 has pixel buffer objects in its core; from 1.5 on the extension adds them.
// OpenGL ES contexts lack glMapBuffer and do not qualify.
bool HasPixelBufferObjects(GetStringFn getString) {
  const char* version = reinterpret_cast<const char*>(getString(GL_VERSION));
  if (version == nullptr || std::strncmp(version, "OpenGL ES", 9) == 0) return false;
  int major = 0;
  int minor = 0;
  if (std::sscanf(version, "%d.%d", &major, &minor) != 2) return false;
  if (major > 2 || (major == 2 && minor >= 1)) return true;
  if (major < 1 || (major == 1 && minor < 5)) return false;
  const char* extensions = reinterpret_cast<const char*>(getString(GL_EXTENSIONS));
  return HasGlExtension(extensions, "GL_ARB_pixel_buffer_object") ||
         HasGlExtension(extensions, "GL_EXT_pixel_buffer_object");
}

// One thread's table, made again whenever another context is current. Entry points that the
// window-system libraries return are independent of the context; the capability is not.
struct ThreadTable {
  void* context = nullptr;
  GlContextTable table;
  GetErrorFn getError = nullptr;
};

thread_local ThreadTable t_table;

template <typename Fn>
void Resolve(ProcAddressFn resolve, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(resolve(name));
}

ThreadTable* CurrentTable() {
  const CurrentContext current = FindCurrentContext();
  if (current.context == nullptr) return nullptr;
  if (current.context != t_table.context) {
    ThreadTable fresh;
    fresh.context = current.context;
    GlContextTable& t = fresh.table;
    Resolve(current.resolve, "glGenBuffers", &t.glGenBuffers);
    Resolve(current.resolve, "glBindBuffer", &t.glBindBuffer);
    Resolve(current.resolve, "glBufferData", &t.glBufferData);
    Resolve(current.resolve, "glDeleteBuffers", &t.glDeleteBuffers);
    Resolve(current.resolve, "glMapBuffer", &t.glMapBuffer);
    Resolve(current.resolve, "glUnmapBuffer", &t.glUnmapBuffer);
    Resolve(current.resolve, "glGetError", &fresh.getError);
    GetStringFn getString = nullptr;
    Resolve(current.resolve, "glGetString", &getString);
    const bool entryPoints = t.glGenBuffers && t.glBindBuffer && t.glBufferData && t.glDeleteBuffers &&
                             t.glMapBuffer && t.glUnmapBuffer && fresh.getError && getString;
    t.pixelBufferObject = entryPoints && HasPixelBufferObjects(getString);
    t_table = fresh;
  }
  return &t_table;
}

}  // namespace

const GlContextTable* glewGetContext() {
  ThreadTable* table = CurrentTable();
  return table != nullptr ? &table->table : nullptr;
}

GLenum glGetError() {
  ThreadTable* table = CurrentTable();
  return table != nullptr && table->getError != nullptr ? table->getError() : GL_NO_ERROR;
}

}  // namespace platform
