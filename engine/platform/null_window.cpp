// The null window (scripted events, an optional offscreen screen) and the headless window.
#include <cmath>

#include "engine/core/log.h"
#include "engine/platform/window.h"

namespace engine::platform {

namespace {

// Provides two windows that need no display. The headless one always draws to an offscreen GL
// context and reports no events; the null one replays events queued by push() and has a screen
// only when made by withScreen(). Both derive the pixel size from window size times scale, rounded
// to the nearest pixel. In the null window a queued resize takes effect when it is polled, not
// when it is pushed.
Size scaled(Size size, float scale) {
  return {static_cast<int>(std::lround(size.width * scale)),
          static_cast<int>(std::lround(size.height * scale))};
}

class HeadlessWindow final : public Window {
 public:
  // Expects a non-null context: drawableSize() and present() use it unchecked.
  // openHeadlessWindow() builds the window only after the context was created.
  HeadlessWindow(Size size, float scale, std::unique_ptr<GlContext> gl)
      : size_(size), scale_(scale), gl_(std::move(gl)) {}

  std::string_view backend() const override { return "headless"; }
  Size size() const override { return size_; }
  Size drawableSize() const override { return gl_->screenSize(); }
  float displayScale() const override { return scale_; }
  std::optional<Event> pollEvent() override { return std::nullopt; }
  void startTextInput(const Rect&) override { textInput_ = true; }
  void stopTextInput() override { textInput_ = false; }
  bool textInputActive() const override { return textInput_; }
  // No system to share with: the clipboard stays within the run.
  std::string clipboardText() const override { return clipboard_; }
  Result<void> setClipboardText(std::string_view text) override {
    clipboard_ = std::string(text);
    return {};
  }
  void setTitle(std::string_view) override {}
  void setKeepAwake(bool) override {}
  GlContext* gl() override { return gl_.get(); }
  // There is no refresh to wait for, so only a request to turn vsync off succeeds, in line with
  // vsync() being false throughout.
  bool setVsync(bool on) override { return !on; }
  bool vsync() const override { return false; }
  Result<void> present() override {
    if (!gl_->makeCurrent()) return fail("headless: context lost");
    return {};
  }

 private:
  Size size_;
  float scale_;
  bool textInput_ = false;
  std::string clipboard_;
  std::unique_ptr<GlContext> gl_;
};

bool validSize(Size s) {
  return s.width > 0 && s.height > 0;
}

}  // namespace

Result<std::unique_ptr<Window>> openHeadlessWindow(const OffscreenOptions& options) {
  // Written as !(scale > 0) rather than scale <= 0 so that NaN is refused too.
  if (!validSize(options.size) || !(options.scale > 0))
    return fail("headless: the screen needs a size and a scale");
  auto gl = createOffscreenGlContext(scaled(options.size, options.scale));
  if (!gl) return gl.error();
  return std::unique_ptr<Window>(
      new HeadlessWindow(options.size, options.scale, std::move(gl).value()));
}

NullWindow::NullWindow(Size size, float scale)
    : size_(size), drawable_(scaled(size, scale)), scale_(scale) {}

NullWindow::~NullWindow() = default;

Result<std::unique_ptr<NullWindow>> NullWindow::withScreen(const OffscreenOptions& options) {
  if (!validSize(options.size) || !(options.scale > 0))
    return fail("null window: the screen needs a size and a scale");
  auto window = std::make_unique<NullWindow>(options.size, options.scale);
  // The screen is made from the drawable size the window already computed, so the two agree from
  // the start. For example 800×600 at scale 1.5 gives 1200×900 pixels.
  auto gl = createOffscreenGlContext(window->drawable_);
  if (!gl) return gl.error();
  window->gl_ = std::move(gl).value();
  return window;
}

void NullWindow::push(Event event) {
  events_.push_back(std::move(event));
}

// Hands out events in the order they were pushed, and nothing once the queue is empty. A Resized
// event with a non-positive size or scale is still returned, but leaves the window's own sizes as
// they were.
std::optional<Event> NullWindow::pollEvent() {
  if (events_.empty()) return std::nullopt;
  Event e = std::move(events_.front());
  events_.pop_front();
  // The sizes change when the app sees the resize, as with a real window.
  if (e.type == EventType::Resized && validSize(e.size) && validSize(e.drawable) && e.scale > 0) {
    size_ = e.size;
    drawable_ = e.drawable;
    scale_ = e.scale;
    if (gl_) {
      if (auto resized = resizeOffscreenScreen(*gl_, drawable_); !resized)
        log::warn("null window: {}", resized.message());
    }
  }
  return e;
}

void NullWindow::startTextInput(const Rect& inputRect) {
  textInput_ = true;
  inputRect_ = inputRect;
}

Result<void> NullWindow::setClipboardText(std::string_view text) {
  clipboard_ = std::string(text);
  return {};
}

bool NullWindow::setVsync(bool on) {
  vsync_ = on;
  return true;
}

// Counts each call, including one that then fails because the context cannot be made current.
// Without a screen there is nothing to check and it succeeds.
Result<void> NullWindow::present() {
  ++presents_;
  if (gl_ && !gl_->makeCurrent()) return fail("null window: context lost");
  return {};
}

}  // namespace engine::platform
