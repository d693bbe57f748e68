// The window the app draws into and takes its input from. Three backends behind one interface:
// - SDL: a resizable, high-DPI-aware desktop window with an OpenGL 3.3 core context;
// - headless: no window at all, a fixed-size offscreen screen on surfaceless EGL (pictures,
//   headless runs on a machine without a display);
// - null: a window that takes a scripted stream of events (tests), with an offscreen screen when
//   asked for one.
// Every backend answers the same questions and takes the same requests, so a UI tree fed from
// pollEvent() and drawn into gl() behaves alike in all three, and its frame can be read back.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/result.h"
#include "engine/platform/gl_context.h"
#include "engine/platform/input.h"

namespace engine::platform {

class Window {
 public:
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  /// "sdl", "headless" or "null".
  virtual std::string_view backend() const = 0;

  /// The window's size in window coordinates (the units of event positions).
  virtual Size size() const = 0;
  /// The size of its screen in pixels; larger than size() on a high-DPI display that scales.
  virtual Size drawableSize() const = 0;
  /// How many screen pixels one reference pixel (96 dpi) takes: 2 on a display of 192 dpi,
  /// whether the system scales the window (then drawableSize() is twice size()) or not.
  virtual float displayScale() const = 0;

  /// The next event that came in, or none. The run loop empties it once a frame.
  virtual std::optional<Event> pollEvent() = 0;

  /// Text entry: TextInput and TextEditing events come only while it is on. The rectangle is
  /// where the text is edited; an IME shows its candidates beside it.
  virtual void startTextInput(const Rect& inputRect) = 0;
  virtual void stopTextInput() = 0;
  virtual bool textInputActive() const = 0;

  /// The system clipboard's text ("" when it holds none).
  virtual std::string clipboardText() const = 0;
  virtual Result<void> setClipboardText(std::string_view text) = 0;

  virtual void setTitle(std::string_view title) = 0;
  /// Keeps the screen saver and display sleep away while on (a training is running).
  virtual void setKeepAwake(bool on) = 0;

  /// The GL context of the window, current on the main thread; null when the backend has no
  /// screen (a null window made without one).
  virtual GlContext* gl() = 0;
  /// Waits for the display's refresh in present() when on. False when the backend can't.
  virtual bool setVsync(bool on) = 0;
  virtual bool vsync() const = 0;
  /// Shows what was drawn this frame.
  virtual Result<void> present() = 0;

 protected:
  Window() = default;
};

struct WindowOptions {
  std::string title = "Kavro";
  /// In window coordinates; the window may be resized by the user afterwards.
  Size size{1280, 720};
  bool resizable = true;
  bool vsync = true;
  /// The display scale to use instead of the one the display reports.
  std::optional<float> scale;
  /// Shown at once; a test may want it hidden.
  bool hidden = false;
};

/// A desktop window through SDL. Fails when there is no display (e.g. no $DISPLAY) or no GL 3.3
/// core context.
Result<std::unique_ptr<Window>> openSdlWindow(const WindowOptions& options = {});

struct OffscreenOptions {
  Size size{1280, 720};
  float scale = 1;
};

/// A fixed-size offscreen screen on surfaceless EGL; no input ever comes.
Result<std::unique_ptr<Window>> openHeadlessWindow(const OffscreenOptions& options = {});

/// A window that reports what a test scripts and records what the app asked of it.
class NullWindow final : public Window {
 public:
  /// Without a screen: events and sizes only.
  explicit NullWindow(Size size = {1280, 720}, float scale = 1);
  /// With an offscreen screen of the drawable size (size × scale), so frames can be drawn and
  /// read back. Fails without surfaceless EGL.
  static Result<std::unique_ptr<NullWindow>> withScreen(const OffscreenOptions& options);
  ~NullWindow() override;

  /// Queues an event for pollEvent(). A Resized event, when it is polled, also changes the
  /// window's sizes and scale (and its screen, when it has one), as a real resize would.
  void push(Event event);
  std::size_t pending() const { return events_.size(); }

  std::string_view backend() const override { return "null"; }
  Size size() const override { return size_; }
  Size drawableSize() const override { return drawable_; }
  float displayScale() const override { return scale_; }
  std::optional<Event> pollEvent() override;
  void startTextInput(const Rect& inputRect) override;
  void stopTextInput() override { textInput_ = false; }
  bool textInputActive() const override { return textInput_; }
  /// The rectangle given to the last startTextInput().
  const Rect& textInputRect() const { return inputRect_; }
  std::string clipboardText() const override { return clipboard_; }
  Result<void> setClipboardText(std::string_view text) override;
  void setTitle(std::string_view title) override { title_ = std::string(title); }
  const std::string& title() const { return title_; }
  void setKeepAwake(bool on) override { keepAwake_ = on; }
  bool keepAwake() const { return keepAwake_; }
  GlContext* gl() override { return gl_.get(); }
  bool setVsync(bool on) override;
  bool vsync() const override { return vsync_; }
  Result<void> present() override;
  /// How often present() was called.
  int presents() const { return presents_; }

 private:
  Size size_;
  Size drawable_;
  float scale_;
  std::deque<Event> events_;
  bool textInput_ = false;
  Rect inputRect_;
  std::string clipboard_;
  std::string title_;
  bool vsync_ = false;
  bool keepAwake_ = false;
  int presents_ = 0;
  std::unique_ptr<GlContext> gl_;
};

}  // namespace engine::platform
