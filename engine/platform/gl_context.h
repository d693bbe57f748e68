// OpenGL 3.3 core contexts, the one place they are made: on a window, or without any window
// (EGL on Mesa's surfaceless platform, which renders in software without a display or GPU).
// Drawing code (the 3D renderer, the 2D batch) asks for the context to be current and draws into
// its screen framebuffer; it never creates or destroys a context itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/platform/input.h"

namespace engine::platform {

/// Pixels read back from a screen: top row first, four bytes per pixel (red, green, blue,
/// alpha).
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

class GlContext {
 public:
  virtual ~GlContext() = default;
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  /// Makes this the thread's current context; cheap when it already is.
  virtual bool makeCurrent() = 0;
  /// Whether the context has a screen to draw into: a window's, or an offscreen one.
  virtual bool hasScreen() const = 0;
  /// The framebuffer that is the screen (0 for a window's own); draw there with its size.
  virtual std::uint32_t screenFramebuffer() const = 0;
  /// The screen's size in pixels (the window's drawable size), 0 × 0 without a screen.
  virtual Size screenSize() const = 0;
  /// The screen as drawn so far this frame (before present).
  Result<Pixels> readScreen();

 protected:
  GlContext() = default;
};

/// A context without any screen; drawing goes into framebuffers of its user's own. Fails (with
/// the reason) when no GL 3.3 core context can be made, e.g. when Mesa's surfaceless EGL platform
/// is missing.
Result<std::unique_ptr<GlContext>> createHeadlessGlContext();

/// A context with an offscreen screen of a fixed size (colour, depth and stencil).
Result<std::unique_ptr<GlContext>> createOffscreenGlContext(Size screen);

/// Gives an offscreen context's screen another size (its content is cleared).
Result<void> resizeOffscreenScreen(GlContext& context, Size screen);

/// Reads `size` pixels of a framebuffer of the current context, top row first.
Result<Pixels> readFramebuffer(std::uint32_t framebuffer, Size size);

}  // namespace engine::platform
