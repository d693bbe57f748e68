// Image: what a rect shows of itself — a picture (from resources or bundles, or a render
// texture such as a coach preview), a solid colour or gradient, with rounded corners, a border
// and soft shadows, optionally cut to a bar or radial fill.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ui/theme.h"
#include "engine/ui/widget.h"

namespace engine::ui {

enum class FillMethod { None, Horizontal, Vertical, Radial };
/// How a picture sits in a rect of another shape.
enum class ImageFit { Stretch, Contain, Cover };

class Image : public Widget {
 public:
  explicit Image(std::string name = {}) : Widget(std::move(name)) { raycastTarget = true; }
  std::string_view typeName() const override { return "Image"; }

  /// Resource name of the picture; empty for none (the image is then its fill colour).
  std::string sprite;
  /// The picture's size in pixels (for fitting and native size); set with the picture.
  Vec2 spriteSize;
  /// A render texture registered with the renderer (0: none); drawn instead of the sprite.
  std::uint32_t renderTexture = 0;
  /// The fill, or the picture's tint. Transparent: no box is drawn.
  ColorValue color = Color{1, 1, 1, 1};
  /// A second colour makes the fill a linear gradient at `gradientAngle` (CSS degrees).
  bool gradient = false;
  ColorValue gradientTo;
  float gradientAngle = 135;
  float radius = 0;
  float borderWidth = 0;
  ColorValue borderColor = Color{1, 1, 1, 0};
  std::vector<Shadow> shadows;
  ImageFit fit = ImageFit::Stretch;

  FillMethod fillMethod = FillMethod::None;
  float fillAmount = 1.0f;  ///< 0 … 1, for radial and bar fills
  float fillStartDegrees = 0;
  bool fillClockwise = true;

  void setSprite(std::string name, Vec2 sizePixels) {
    sprite = std::move(name);
    spriteSize = sizePixels;
  }
  bool hasPicture() const { return !sprite.empty() || renderTexture != 0; }

  void applyStyle(const Theme& theme) override;
  void applyTheme(const Theme& theme) override;
  void paint(Painter& p) const override;

 protected:
  /// The style's box look into this image (fill, border, radius, shadow).
  void styleBox(const Theme& theme, const Style& s);
};

}  // namespace engine::ui
