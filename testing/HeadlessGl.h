// Test support: a headless OpenGL context (EGL, Mesa's software renderer) made current on the
// calling thread, with the EGL library loaded at run time as the service loads it. Windows makes
// no context without a window station and display (none under Wine, headless): there every
// Make fails with the reason, and the GL tests skip.
#pragma once

#include <string>

#include "platform/GlContext.h"

#ifdef _WIN32

namespace vorel::testing {

class HeadlessGl {
 public:
  bool Make(std::string* why) {
    *why = "no headless GL on this system (no GL context under Wine)";
    return false;
  }
  void Destroy() {}
  template <typename Fn>
  Fn Proc(const char*) {
    return nullptr;
  }
};

}  // namespace vorel::testing

#else

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <stdlib.h>

namespace vorel::testing {

class HeadlessGl {
 public:
  HeadlessGl() = default;
  HeadlessGl(const HeadlessGl&) = delete;
  HeadlessGl& operator=(const HeadlessGl&) = delete;
  ~HeadlessGl() { Destroy(); }

  // Makes the context current; false with the reason when no GL driver can be loaded.
  bool Make(std::string* why) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    void* lib = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return Fail(why, "libEGL.so.1 cannot be loaded");
    m_getProc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(lib, "eglGetProcAddress"));
    if (m_getProc == nullptr) return Fail(why, "eglGetProcAddress is missing");
    auto getPlatformDisplay = Proc<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
    auto initialize = Proc<PFNEGLINITIALIZEPROC>("eglInitialize");
    auto bindApi = Proc<PFNEGLBINDAPIPROC>("eglBindAPI");
    auto chooseConfig = Proc<PFNEGLCHOOSECONFIGPROC>("eglChooseConfig");
    auto createContext = Proc<PFNEGLCREATECONTEXTPROC>("eglCreateContext");
    auto createPbuffer = Proc<PFNEGLCREATEPBUFFERSURFACEPROC>("eglCreatePbufferSurface");
    m_makeCurrent = Proc<PFNEGLMAKECURRENTPROC>("eglMakeCurrent");
    m_destroyContext = Proc<PFNEGLDESTROYCONTEXTPROC>("eglDestroyContext");
    m_destroySurface = Proc<PFNEGLDESTROYSURFACEPROC>("eglDestroySurface");
    m_releaseThread = Proc<PFNEGLRELEASETHREADPROC>("eglReleaseThread");
    if (!getPlatformDisplay || !initialize || !bindApi || !chooseConfig || !createContext || !createPbuffer ||
        !m_makeCurrent || !m_destroyContext || !m_destroySurface || !m_releaseThread) {
      return Fail(why, "EGL entry points are missing");
    }
    m_display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (m_display == EGL_NO_DISPLAY || !initialize(m_display, &major, &minor)) {
      m_display = EGL_NO_DISPLAY;
      return Fail(why, "no surfaceless EGL display");
    }
    if (!bindApi(EGL_OPENGL_API)) return Fail(why, "EGL cannot bind the OpenGL API");
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!chooseConfig(m_display, configAttributes, &config, 1, &configs) || configs < 1) {
      return Fail(why, "no EGL config for OpenGL with a pbuffer");
    }
    m_context = createContext(m_display, config, EGL_NO_CONTEXT, nullptr);
    if (m_context == EGL_NO_CONTEXT) return Fail(why, "no OpenGL context");
    const EGLint surfaceAttributes[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    m_surface = createPbuffer(m_display, config, surfaceAttributes);
    if (m_surface == EGL_NO_SURFACE) return Fail(why, "no pbuffer surface");
    if (!m_makeCurrent(m_display, m_surface, m_surface, m_context)) return Fail(why, "context not made current");
    return true;
  }

  // Leaves the context current on no thread and destroys it. The display stays initialised for
  // the process: terminating it unloads the driver, whose own allocations the leak checker of the
  // sanitizer build would then report as leaks of an unknown module.
  void Destroy() {
    if (m_display == EGL_NO_DISPLAY) return;
    m_makeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_surface != EGL_NO_SURFACE) m_destroySurface(m_display, m_surface);
    if (m_context != EGL_NO_CONTEXT) m_destroyContext(m_display, m_context);
    m_releaseThread();
    m_display = EGL_NO_DISPLAY;
    m_surface = EGL_NO_SURFACE;
    m_context = EGL_NO_CONTEXT;
  }

  // A GL or EGL entry point, for checks the tests make beside the code under test.
  template <typename Fn>
  Fn Proc(const char* name) {
    return reinterpret_cast<Fn>(m_getProc(name));
  }

 private:
  bool Fail(std::string* why, const char* reason) {
    *why = std::string("no headless OpenGL here: ") + reason;
    Destroy();
    return false;
  }

  PFNEGLGETPROCADDRESSPROC m_getProc = nullptr;
  PFNEGLMAKECURRENTPROC m_makeCurrent = nullptr;
  PFNEGLDESTROYCONTEXTPROC m_destroyContext = nullptr;
  PFNEGLDESTROYSURFACEPROC m_destroySurface = nullptr;
  PFNEGLRELEASETHREADPROC m_releaseThread = nullptr;
  EGLDisplay m_display = EGL_NO_DISPLAY;
  EGLContext m_context = EGL_NO_CONTEXT;
  EGLSurface m_surface = EGL_NO_SURFACE;
};

}  // namespace vorel::testing

#endif

// Makes a headless context current for the rest of the test, or skips the test with the reason.
#define MAKE_HEADLESS_GL_OR_SKIP(gl)           \
  ::vorel::testing::HeadlessGl gl;             \
  do {                                         \
    std::string why_;                          \
    if (!gl.Make(&why_)) GTEST_SKIP() << why_; \
  } while (0)
