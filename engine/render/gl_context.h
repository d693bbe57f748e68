// Where the renderer's OpenGL 3.3 core context comes from: EGL on Mesa's surfaceless platform
// (no display or GPU needed; software rendering works) or an SDL window. Kept apart from the
// drawing code, which only asks for the context to be current.
#pragma once

#include <memory>

#include "engine/core/result.h"

struct SDL_Window;

namespace engine::render {

class GlContext {
 public:
  virtual ~GlContext() = default;
  virtual bool makeCurrent() = 0;
  virtual void swap() {}
  virtual bool hasWindow() const { return false; }
  virtual void drawableSize(int& w, int& h) const { w = h = 0; }
};

/// A context without any window (surfaceless EGL).
Result<std::unique_ptr<GlContext>> createHeadlessContext();
/// A context on an SDL window made with SDL_WINDOW_OPENGL.
Result<std::unique_ptr<GlContext>> createWindowContext(SDL_Window* window);

}  // namespace engine::render
