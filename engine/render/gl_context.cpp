/*
 * Creates OpenGL contexts behind the GlContext interface, either surfaceless through EGL or on an
 * SDL window. The two create() functions do the work and report failures as a Result; the public
 * functions only convert to the base type. A new context is current on the calling thread when it
 * is returned. EGL contexts share one display for the whole process, while an SDL context borrows
 * its window.
 */
#include "engine/render/gl_context.h"

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <string>
#include <string_view>

namespace engine::render {

namespace {

// One EGL display for the process, initialised on first use and kept: Mesa hands out the same
// display for the same platform, so terminating it for one renderer would pull it from under
// another, and terminating unloads the driver with memory of its own still allocated.
struct EglDisplay {
  // Stays EGL_NO_DISPLAY until an initialisation succeeds, so a failed first attempt is tried
  // again by the next create().
  EGLDisplay display = EGL_NO_DISPLAY;
};
EglDisplay& sharedDisplay() {
  static EglDisplay d;
  return d;
}

class EglContext : public GlContext {
 public:
  static Result<std::unique_ptr<EglContext>> create() {
    const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // The query returns null where EGL has no client extensions; the empty string then fails the
    // check below.
    std::string_view ext = clientExt ? clientExt : "";
    if (ext.find("EGL_MESA_platform_surfaceless") == std::string_view::npos ||
        ext.find("EGL_EXT_platform_base") == std::string_view::npos)
      return fail("render: EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)");
    EglDisplay& shared = sharedDisplay();
    if (shared.display == EGL_NO_DISPLAY) {
      EGLDisplay d =
          eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (d == EGL_NO_DISPLAY) return fail("render: no surfaceless EGL display");
      EGLint major = 0, minor = 0;
      if (!eglInitialize(d, &major, &minor))
        return fail("render: eglInitialize failed (" + std::to_string(eglGetError()) + ")");
      shared.display = d;
    }
    EGLDisplay d = shared.display;
    // Created before the GL context exists so that each early return below cleans up; the
    // destructor does nothing while context_ is EGL_NO_CONTEXT.
    auto ctx = std::unique_ptr<EglContext>(new EglContext(d));
    // Must come before eglCreateContext, which otherwise makes an OpenGL ES context, EGL's default
    // API. The binding is per thread.
    if (!eglBindAPI(EGL_OPENGL_API)) return fail("render: EGL cannot bind the OpenGL API");
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The result isn't needed: count stays 0 when nothing matches, and the context is then
    // requested without a config.
    eglChooseConfig(d, configAttribs, &config, 1, &count);
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    ctx->context_ =
        eglCreateContext(d, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttribs);
    if (ctx->context_ == EGL_NO_CONTEXT)
      return fail("render: no OpenGL 3.3 core context (EGL error " + std::to_string(eglGetError()) +
                  ")");
    if (!ctx->makeCurrent()) return fail("render: cannot make the EGL context current");
    return ctx;
  }

  // Unbinds first, because EGL puts off destroying a context that is still current. The thread has
  // no current context afterwards; the shared display stays initialised.
  ~EglContext() override {
    if (context_ != EGL_NO_CONTEXT) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display_, context_);
    }
  }

  bool makeCurrent() override {
    if (eglGetCurrentContext() == context_) return true;
    // There is no surface to draw to, so drawing has to go into framebuffer objects; swap() keeps
    // its empty default.
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
  }

 private:
  explicit EglContext(EGLDisplay d) : display_(d) {}
  EGLDisplay display_;
  EGLContext context_ = EGL_NO_CONTEXT;
};

// Owns the GL context but not the window, which must outlive it: the methods here pass the window
// pointer on to SDL.
class SdlContext : public GlContext {
 public:
  static Result<std::unique_ptr<SdlContext>> create(SDL_Window* window) {
    if (!window) return fail("render: no window");
    // SDL also makes the new context current, so no makeCurrent() follows. The version and profile
    // come from SDL's GL attributes, which aren't set here.
    SDL_GLContext c = SDL_GL_CreateContext(window);
    if (!c) return fail(std::string("render: SDL_GL_CreateContext: ") + SDL_GetError());
    return std::unique_ptr<SdlContext>(new SdlContext(window, c));
  }
  ~SdlContext() override { SDL_GL_DeleteContext(context_); }
  bool makeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
  void swap() override { SDL_GL_SwapWindow(window_); }
  bool hasWindow() const override { return true; }
  void drawableSize(int& w, int& h) const override { SDL_GL_GetDrawableSize(window_, &w, &h); }

 private:
  SdlContext(SDL_Window* w, SDL_GLContext c) : window_(w), context_(c) {}
  SDL_Window* window_;
  SDL_GLContext context_;
};

}  // namespace

Result<std::unique_ptr<GlContext>> createHeadlessContext() {
  auto ctx = EglContext::create();
  if (!ctx) return ctx.error();
  // Moves ownership into a base pointer, since a Result of the derived pointer is a different
  // type.
  return std::unique_ptr<GlContext>(std::move(ctx.value()));
}

Result<std::unique_ptr<GlContext>> createWindowContext(SDL_Window* window) {
  auto ctx = SdlContext::create(window);
  if (!ctx) return ctx.error();
  return std::unique_ptr<GlContext>(std::move(ctx.value()));
}

}  // namespace engine::render
