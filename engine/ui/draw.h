// Drawing the tree: the whole settled canvas appended to a draw list (boxes, pictures, text,
// clips, opacity and transform groups, the focus ring), and text measured and laid out with the
// real fonts. Plain data out; a renderer draws the list, so tests need no GL.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "engine/draw2d/draw_list.h"
#include "engine/text/fonts.h"
#include "engine/text/text_layout.h"
#include "engine/ui/canvas.h"
#include "engine/ui/text_measurer.h"

namespace engine::ui {

/// Text measuring and layout over the fonts, with the layouts kept between frames (a text is
/// shaped once until it, its style or its box changes).
class FontMeasurer final : public TextMeasurer {
 public:
  explicit FontMeasurer(text::Fonts& fonts) : fonts_(&fonts) {}

  Vec2 measure(const TextSpec& spec) const override;
  float caretX(const TextSpec& spec, std::size_t offset) const override;
  std::size_t offsetAt(const TextSpec& spec, float x) const override;

  /// The layout of a spec; valid until the next call.
  const text::TextLayout& layout(const TextSpec& spec) const;
  text::Fonts& fonts() const { return *fonts_; }
  /// Drops the kept layouts (the cache also empties itself when it grows large).
  void clear() const { cache_.clear(); }

 private:
  struct Key {
    std::string text;
    std::string font;
    int weight;
    float size, lineHeight, tracking, width, height, minSize;
    bool upper, tabular, wrap, rich, ellipsis;
    int maxLines;
    HAlign align;
    VAlign valign;
    std::string language;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  static Key keyOf(const TextSpec& spec);
  text::Fonts* fonts_;
  mutable std::unordered_map<Key, text::TextLayout, KeyHash> cache_;
};

/// What widgets paint with: the list, coordinates turned from layout space (y up) into the
/// list's (y down), the fonts, the canvas.
class Painter {
 public:
  Painter(draw2d::DrawList& list, const Canvas& canvas, const FontMeasurer* text);

  draw2d::DrawList& list;
  const Canvas& canvas;
  const FontMeasurer* text;

  draw2d::Rect toList(const Rect& r) const { return {r.x, height_ - r.yMax(), r.w, r.h}; }
  static draw2d::Color color(const Color& c) { return {c.r, c.g, c.b, c.a}; }
  /// A laid-out text drawn in a box (layout units); nothing without fonts.
  void drawText(const Rect& box, const TextSpec& spec, const Color& color);
  /// The focus ring around a rect: 2 units wide, 3 units off the edge.
  void focusRing(const Rect& r, float radius);
  const Theme* theme() const { return canvas.theme(); }

 private:
  float height_;
};

/// Appends the whole canvas to `list` (cleared first), with its pixel scale set from the
/// canvas. Without fonts, texts are left out.
void emitDrawList(const Canvas& canvas, draw2d::DrawList& list, const FontMeasurer* text);

/// Upper case outside rich-text tags (so "<color=#FF7A1A>jab</color>" keeps its tag).
std::string upperOutsideTags(std::string_view s, std::string_view language);

}  // namespace engine::ui
