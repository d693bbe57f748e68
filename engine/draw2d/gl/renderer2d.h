// The 2D batch renderer: draws a DrawList with OpenGL 3.3 core into a framebuffer of the
// current context. Rounded boxes with borders, gradients and soft shadows are signed distance
// fields; pictures, render textures and glyph coverage from the glyph atlas are textured quads.
// Quads are batched until the program (flat, rounded box and text, shadow, picture) or a
// texture changes. Blending is premultiplied;
// opacity groups are drawn into a layer and composited once. Clips (rounded or not) are cut in
// the shader, so their edges are smooth too.
//
// The renderer never makes a context: the caller hands it a current one (a window's, or a
// headless one) and keeps it current while drawing. Pictures come from a cache keyed by name:
// put there by the app (bundle pictures) or read on first use from the resources.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/result.h"
#include "engine/draw2d/draw_list.h"
#include "engine/render/image.h"

namespace engine {
class Resources;
}

namespace engine::draw2d {

/// A colour texture and its framebuffer, made by the renderer (screenshots, tests).
struct Canvas {
  std::uint32_t framebuffer = 0;
  std::uint32_t texture = 0;
  int width = 0;
  int height = 0;
};

struct FrameTarget {
  std::uint32_t framebuffer = 0;  ///< 0: the window's own
  int width = 0;                  ///< pixels
  int height = 0;
  /// Cleared to this first; kept as it is without.
  std::optional<Color> clear;
};

struct Frame2DStats {
  int drawCalls = 0;
  int quads = 0;
  int layers = 0;
  int textureUploads = 0;
};

class GlRenderer {
 public:
  /// Needs a current OpenGL 3.3 core context, and that context current whenever it is used.
  /// `resources` (may be null) is where named pictures missing from the cache are read from.
  static Result<std::unique_ptr<GlRenderer>> create(const Resources* resources = nullptr);
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  /// Draws every command of `list` (its units scaled by list.pixelsPerUnit()) into the target.
  /// Unbalanced pushes are closed at the end.
  void draw(const DrawList& list, const FrameTarget& target);
  const Frame2DStats& lastFrame() const;

  /// Puts a picture in the cache under `name` (a later put replaces it).
  void putTexture(std::string_view name, const render::Image& image);
  void forgetTexture(std::string_view name);
  /// The picture's size in pixels, reading it from the resources when not yet cached; nothing
  /// when there is no such picture.
  std::optional<Vec2> textureSize(std::string_view name);

  /// Makes a texture of this context (e.g. a 3D renderer's target) drawable as render texture
  /// `id`. GL textures hold their bottom row first; `bottomUp` says this one does.
  void setRenderTexture(std::uint32_t id, std::uint32_t glTexture, int width, int height,
                        bool bottomUp = true);
  void forgetRenderTexture(std::uint32_t id);

  Result<Canvas> createCanvas(int width, int height);
  void destroyCanvas(Canvas& canvas);
  static FrameTarget targetOf(const Canvas& canvas, std::optional<Color> clear = std::nullopt) {
    return {canvas.framebuffer, canvas.width, canvas.height, clear};
  }
  /// The canvas's pixels, top row first, with straight (not premultiplied) alpha.
  Result<render::Image> readPixels(const Canvas& canvas);

  struct Impl;

 private:
  explicit GlRenderer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::draw2d
