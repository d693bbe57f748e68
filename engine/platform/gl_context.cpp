// Surfaceless EGL contexts, with or without an offscreen screen, and reading pixels back.
#include "engine/platform/gl_context.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace engine::platform {

// Makes OpenGL contexts that need no window and copies framebuffers into memory. The create
// functions go through EglContext::create(), which takes the process-wide display, makes a context
// and leaves it current on the calling thread; an offscreen one then gets a framebuffer from
// setScreen(). That framebuffer's id also records whether a screen exists, so hasScreen(),
// screenSize() and resizing all depend on it. GL calls act on the current context, which is why
// the methods that touch GL objects call makeCurrent() first.
Result<Pixels> GlContext::readScreen() {
  if (!hasScreen()) return fail("gl: the context has no screen");
  if (!makeCurrent()) return fail("gl: context lost");
  return readFramebuffer(screenFramebuffer(), screenSize());
}

// The context that owns `framebuffer` must already be current. The caller's read binding is saved
// and put back, so reading in the middle of drawing does not redirect later reads.
Result<Pixels> readFramebuffer(std::uint32_t framebuffer, Size size) {
  if (size.width <= 0 || size.height <= 0) return fail("gl: nothing to read");
  Pixels p;
  p.width = size.width;
  p.height = size.height;
  // The cast comes first so that the whole product is computed in size_t rather than int.
  p.rgba.resize(static_cast<std::size_t>(size.width) * size.height * 4);
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  // A window's own framebuffer is read before the swap: what this frame drew.
  glReadBuffer(framebuffer == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0);
  // Rows must follow each other without padding to fit the vector: under an alignment of 8 set
  // earlier, a row of 3 pixels (12 bytes) would take 16.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, size.width, size.height, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  if (GLenum error = glGetError(); error != GL_NO_ERROR)
    return fail("gl: reading the screen failed (error " + std::to_string(error) + ")");
  // GL's rows start at the bottom.
  const std::size_t row = static_cast<std::size_t>(size.width) * 4;
  // Swaps rows in pairs from the outside in. With a height of 5, rows 0 and 4 then 1 and 3 change
  // places, and row 2 stays.
  for (int y = 0; y < size.height / 2; ++y) {
    auto* a = p.rgba.data() + static_cast<std::size_t>(y) * row;
    auto* b = p.rgba.data() + static_cast<std::size_t>(size.height - 1 - y) * row;
    std::swap_ranges(a, a + row, b);
  }
  return p;
}

namespace {

// One EGL display for the process, initialised on first use and kept: Mesa hands out the same
// display for the same platform, so terminating it for one context would pull it from under
// another, and terminating unloads the driver with memory of its own still allocated.
Result<EGLDisplay> sharedDisplay() {
  // Set only after eglInitialize succeeded, so a failed attempt is not remembered and the next
  // call tries again.
  static EGLDisplay display = EGL_NO_DISPLAY;
  if (display != EGL_NO_DISPLAY) return display;
  // Asking without a display yields the client extensions, and null where EGL cannot answer that;
  // null then counts as an empty list and fails the check below.
  const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  std::string_view ext = clientExt ? clientExt : "";
  if (ext.find("EGL_MESA_platform_surfaceless") == std::string_view::npos ||
      ext.find("EGL_EXT_platform_base") == std::string_view::npos)
    return fail("gl: EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)");
  EGLDisplay d =
      eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (d == EGL_NO_DISPLAY) return fail("gl: no surfaceless EGL display");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(d, &major, &minor))
    return fail("gl: eglInitialize failed (" + std::to_string(eglGetError()) + ")");
  display = d;
  return display;
}

// An EGL context that is made current without any surface, so its only screen is a framebuffer
// object of its own. Instances come from create(), which returns one only once its context is
// current and its version checked.
class EglContext final : public GlContext {
 public:
  static Result<std::unique_ptr<EglContext>> create() {
    auto display = sharedDisplay();
    if (!display) return display.error();
    EGLDisplay d = display.value();
    if (!eglBindAPI(EGL_OPENGL_API)) return fail("gl: EGL cannot bind the OpenGL API");
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Finding no matching config is not an error here: count stays 0 and the context is requested
    // without a config instead.
    eglChooseConfig(d, configAttribs, &config, 1, &count);
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    // The object exists before its context so that later failures clean up through the destructor,
    // which does nothing while context_ is EGL_NO_CONTEXT.
    std::unique_ptr<EglContext> ctx(new EglContext(d));
    ctx->context_ =
        eglCreateContext(d, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttribs);
    if (ctx->context_ == EGL_NO_CONTEXT)
      return fail("gl: no OpenGL 3.3 core context (EGL error " + std::to_string(eglGetError()) +
                  ")");
    if (!ctx->makeCurrent()) return fail("gl: cannot make the EGL context current");
    // epoxy reads the version from the current context, so this has to follow makeCurrent(); 33
    // means 3.3.
    if (epoxy_gl_version() < 33) return fail("gl: OpenGL 3.3 or later needed");
    return ctx;
  }

  // The screen's GL objects can be deleted only while their context is current. The context is
  // then released, because EGL puts off destroying one that is still current. The display is left
  // alone, as other contexts share it.
  ~EglContext() override {
    if (context_ == EGL_NO_CONTEXT) return;
    if (makeCurrent()) freeScreen();
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }

  bool makeCurrent() override {
    if (eglGetCurrentContext() == context_) return true;
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
  }

  bool hasScreen() const override { return fbo_ != 0; }
  std::uint32_t screenFramebuffer() const override { return fbo_; }
  Size screenSize() const override { return fbo_ ? size_ : Size{}; }

  /// Makes (or remakes, at another size) the offscreen screen.
  Result<void> setScreen(Size size) {
    // Checked before anything is freed, so a size out of range leaves the existing screen as it
    // was.
    if (size.width <= 0 || size.height <= 0 || size.width > 16384 || size.height > 16384)
      return fail("gl: screen size out of range");
    if (!makeCurrent()) return fail("gl: context lost");
    // The old screen goes before the new one is built; if the new one turns out incomplete, the
    // context ends up with no screen at all.
    freeScreen();
    glGenFramebuffers(1, &fbo_);
    glGenRenderbuffers(1, &color_);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, color_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.width, size.height);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size.width, size.height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
    // Depth and stencil share one packed renderbuffer, attached to both points at once.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
      // A new screen starts black, as a new window does.
      glViewport(0, 0, size.width, size.height);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
      freeScreen();
      return fail("gl: offscreen screen incomplete");
    }
    // Stored only on success; after a failure fbo_ is 0, so screenSize() reports an empty size
    // whatever is left here.
    size_ = size;
    return {};
  }

 private:
  explicit EglContext(EGLDisplay d) : display_(d) {}

  // Needs the context current. Zeroing the ids makes a second call harmless and turns hasScreen()
  // false.
  void freeScreen() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (color_) glDeleteRenderbuffers(1, &color_);
    if (depth_) glDeleteRenderbuffers(1, &depth_);
    fbo_ = color_ = depth_ = 0;
  }

  EGLDisplay display_;
  EGLContext context_ = EGL_NO_CONTEXT;
  GLuint fbo_ = 0, color_ = 0, depth_ = 0;
  Size size_;
};

}  // namespace

Result<std::unique_ptr<GlContext>> createHeadlessGlContext() {
  auto ctx = EglContext::create();
  if (!ctx) return ctx.error();
  return std::unique_ptr<GlContext>(std::move(ctx).value());
}

Result<std::unique_ptr<GlContext>> createOffscreenGlContext(Size screen) {
  auto ctx = EglContext::create();
  if (!ctx) return ctx.error();
  // On failure `ctx` goes out of scope and takes the new context with it.
  if (auto made = ctx.value()->setScreen(screen); !made) return made.error();
  return std::unique_ptr<GlContext>(std::move(ctx).value());
}

Result<void> resizeOffscreenScreen(GlContext& context, Size screen) {
  // The cast turns away other kinds of GlContext, such as a window's; the screen check turns away
  // contexts made by createHeadlessGlContext(), which never had one to resize.
  auto* egl = dynamic_cast<EglContext*>(&context);
  if (!egl || !egl->hasScreen()) return fail("gl: not an offscreen screen");
  return egl->setScreen(screen);
}

}  // namespace engine::platform
