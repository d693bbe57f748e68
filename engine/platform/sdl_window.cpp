// The desktop window through SDL, with its OpenGL 3.3 core context.
#include <SDL.h>

#include <cmath>
#include <cstdlib>

#include "engine/core/log.h"
#include "engine/platform/sdl_events.h"
#include "engine/platform/window.h"

namespace engine::platform {

namespace {

// Opens a desktop window with SDL, gives it an OpenGL context and feeds SDL's event queue to the
// app. The window owns both the SDL window and the context wrapper, which only borrows the window
// pointer, so the context has to go first. Sizes and scale are measured afresh on request, while
// the last values reported to the app are kept apart to detect changes and to place touches. Vsync
// changes and presenting first make the context current.
class SdlGlContext final : public GlContext {
 public:
  SdlGlContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
  ~SdlGlContext() override { SDL_GL_DeleteContext(context_); }

  // Skips the SDL call when this context is already current, which keeps it cheap to call on each
  // present().
  bool makeCurrent() override {
    if (SDL_GL_GetCurrentContext() == context_) return true;
    return SDL_GL_MakeCurrent(window_, context_) == 0;
  }
  bool hasScreen() const override { return true; }
  // 0 is OpenGL's default framebuffer, the one SDL_GL_SwapWindow() shows.
  std::uint32_t screenFramebuffer() const override { return 0; }
  Size screenSize() const override {
    Size s;
    SDL_GL_GetDrawableSize(window_, &s.width, &s.height);
    return s;
  }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
};

class SdlWindow final : public Window {
 public:
  ~SdlWindow() override {
    // Turns the screen saver back on only if this window had turned it off.
    if (keepAwake_) SDL_EnableScreenSaver();
    // The context is deleted before the window it was created for. Left to member destruction, it
    // would go only after SDL_DestroyWindow().
    gl_.reset();
    if (window_) SDL_DestroyWindow(window_);
    // SDL's video and its GL library stay loaded for the process (see open()).
  }

  // Sets up SDL video if needed, then window, context, vsync and the first measurement, in that
  // order. Each step that can fail returns an error carrying SDL's message; a refused vsync
  // setting does not stop the window from opening.
  static Result<std::unique_ptr<Window>> open(const WindowOptions& o) {
    if (o.size.width <= 0 || o.size.height <= 0) return fail("window: the window needs a size");
    // Long IME compositions come whole (SDL_TEXTEDITING_EXT) instead of cut at 32 bytes.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    // A finger is a touch, not also a mouse; a mouse is not also a finger.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return fail(std::string("window: cannot start SDL video: ") + SDL_GetError());
      // One load of the GL library that no window's end undoes: unloading the driver leaves
      // memory of its own behind, and the next window would load it again.
      if (SDL_GL_LoadLibrary(nullptr) != 0)
        return fail(std::string("window: no OpenGL library: ") + SDL_GetError());
    }
    // The constructor is private, which rules out make_unique. From here on an early return runs
    // the destructor on a half-built window, which works because it checks window_ and an empty
    // gl_ resets to nothing.
    std::unique_ptr<SdlWindow> w(new SdlWindow);
    w->overrideScale_ = o.scale;

    // GL attributes must be set before SDL_CreateWindow(), since SDL uses them to choose the
    // window's pixel format as well as the context version.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.resizable) flags |= SDL_WINDOW_RESIZABLE;
    flags |= o.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    w->window_ = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  o.size.width, o.size.height, flags);
    if (!w->window_) return fail(std::string("window: ") + SDL_GetError());
    SDL_GLContext context = SDL_GL_CreateContext(w->window_);
    if (!context) return fail(std::string("window: no OpenGL 3.3 core context: ") + SDL_GetError());
    w->gl_ = std::make_unique<SdlGlContext>(w->window_, context);
    if (!w->gl_->makeCurrent()) return fail(std::string("window: ") + SDL_GetError());
    w->setVsync(o.vsync);
    // SDL starts with text input on; it is on only while a field is being edited.
    SDL_StopTextInput();
    // Gives windowEvent() its starting point, so the events SDL queues for a newly shown window
    // yield a Resized only if something has changed since.
    w->reported_ = w->metrics();
    log::info("window: {}×{} ({}×{} pixels, scale {}), {}", w->reported_.size.width,
              w->reported_.size.height, w->reported_.drawable.width, w->reported_.drawable.height,
              w->reported_.scale, SDL_GetCurrentVideoDriver());
    return std::unique_ptr<Window>(std::move(w));
  }

  std::string_view backend() const override { return "sdl"; }
  Size size() const override { return metrics().size; }
  Size drawableSize() const override { return metrics().drawable; }
  float displayScale() const override { return metrics().scale; }

  // Loops until an SDL event yields a platform event, so an empty result means the queue is
  // drained, not merely that one event was ignored.
  std::optional<Event> pollEvent() override {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_WINDOWEVENT) {
        if (auto out = windowEvent(e.window)) return out;
        continue;
      }
      // Touches are scaled by the size last reported to the app, not the current one, so they
      // match the layout the app knows until it receives the Resized event.
      auto out = sdl::translate(e, reported_.size);
      // SDL allocates this text and leaves freeing it to the receiver. It is freed after
      // translate() has copied it, and even when no event came out.
      if (e.type == SDL_TEXTEDITING_EXT) SDL_free(e.editExt.text);
      if (out) return out;
    }
    return std::nullopt;
  }

  void startTextInput(const Rect& r) override {
    SDL_Rect rect{static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                  static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height))};
    // The rectangle is updated on each call, so the input area can move while text input is
    // already on.
    SDL_SetTextInputRect(&rect);
    if (!SDL_IsTextInputActive()) SDL_StartTextInput();
  }
  void stopTextInput() override { SDL_StopTextInput(); }
  bool textInputActive() const override { return SDL_IsTextInputActive() == SDL_TRUE; }

  std::string clipboardText() const override {
    // SDL hands over an allocated string, which is copied and then freed with SDL_free(); a null
    // result reads as empty text.
    char* text = SDL_GetClipboardText();
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
  }
  Result<void> setClipboardText(std::string_view text) override {
    // The string_view need not end in a zero byte, hence the copy to a std::string. SDL reads a C
    // string, so text after an embedded zero is dropped.
    if (SDL_SetClipboardText(std::string(text).c_str()) != 0)
      return fail(std::string("clipboard: ") + SDL_GetError());
    return {};
  }

  void setTitle(std::string_view title) override {
    SDL_SetWindowTitle(window_, std::string(title).c_str());
  }
  void setKeepAwake(bool on) override {
    if (on == keepAwake_) return;
    keepAwake_ = on;
    on ? SDL_DisableScreenSaver() : SDL_EnableScreenSaver();
  }

  GlContext* gl() override { return gl_.get(); }
  // The swap interval belongs to the current context, so that comes first. Returns whether the
  // request was met.
  bool setVsync(bool on) override {
    if (!gl_->makeCurrent()) return false;
    // Adaptive sync first: a late frame tears instead of waiting a whole refresh.
    bool ok = on ? (SDL_GL_SetSwapInterval(-1) == 0 || SDL_GL_SetSwapInterval(1) == 0)
                 : SDL_GL_SetSwapInterval(0) == 0;
    // After a refusal the stored state comes from the interval actually in force, so vsync() does
    // not echo the failed request. Adaptive sync, interval -1, counts as on.
    vsync_ = ok ? on : SDL_GL_GetSwapInterval() != 0;
    return ok;
  }
  bool vsync() const override { return vsync_; }
  Result<void> present() override {
    if (!gl_->makeCurrent()) return fail(std::string("window: ") + SDL_GetError());
    SDL_GL_SwapWindow(window_);
    return {};
  }

 private:
  struct Metrics {
    Size size;
    Size drawable;
    float scale = 1;
  };

  SdlWindow() = default;

  // The scale comes from the first source that applies: the override from the options, the ratio
  // of pixels to window units, or the display's dpi. A window 800 units wide with 1600 pixels gets
  // 2; with equal widths, a 144 dpi display gives 1.5.
  Metrics metrics() const {
    Metrics m;
    SDL_GetWindowSize(window_, &m.size.width, &m.size.height);
    SDL_GL_GetDrawableSize(window_, &m.drawable.width, &m.drawable.height);
    if (overrideScale_) {
      m.scale = *overrideScale_;
    } else if (m.drawable.width > m.size.width && m.size.width > 0) {
      // The system scales the window already: its units are reference pixels.
      m.scale = static_cast<float>(m.drawable.width) / static_cast<float>(m.size.width);
    } else {
      float dpi = 0;
      const int display = SDL_GetWindowDisplayIndex(window_);
      // An unknown display or dpi falls back to 96, which scaleFromDpi() turns into 1.
      if (display < 0 || SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) != 0) dpi = 96;
      m.scale = sdl::scaleFromDpi(dpi);
    }
    return m;
  }

  std::optional<Event> windowEvent(const SDL_WindowEvent& w) {
    switch (w.event) {
      case SDL_WINDOWEVENT_SIZE_CHANGED:
      case SDL_WINDOWEVENT_RESIZED:
      case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_EXPOSED: {
        // One Resized event for any change of the three, however many SDL events carry it.
        const Metrics m = metrics();
        if (m.size == reported_.size && m.drawable == reported_.drawable &&
            m.scale == reported_.scale)
          return std::nullopt;
        // Remembered before returning, so a second SDL event for the same change compares equal
        // and is swallowed.
        reported_ = m;
        return Event::resized(m.size, m.drawable, m.scale);
      }
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        return Event::focus(true);
      case SDL_WINDOWEVENT_FOCUS_LOST:
        return Event::focus(false);
      case SDL_WINDOWEVENT_LEAVE:
        return Event::mouseLeave();
      default:
        return std::nullopt;
    }
  }

  SDL_Window* window_ = nullptr;
  std::unique_ptr<SdlGlContext> gl_;
  std::optional<float> overrideScale_;
  Metrics reported_;
  bool vsync_ = false;
  bool keepAwake_ = false;
};

}  // namespace

Result<std::unique_ptr<Window>> openSdlWindow(const WindowOptions& options) {
  return SdlWindow::open(options);
}

}  // namespace engine::platform
