/*
 * Turns drawing calls into a flat command list: a visible shape appends one command, while its
 * shadows, glyphs or picture name go into side arrays that the command refers to by index. The
 * push and pop calls append group commands and also keep stacks of the combined transform, clip
 * and opacity, so a caller can ask what applies at the moment. The recorded rectangles stay in the
 * coordinates of their group; applying the groups is left to whoever reads the list.
 */
#include "engine/draw2d/draw_list.h"

#include <algorithm>
#include <cassert>

namespace engine::draw2d {

Rect Rect::intersect(const Rect& o) const {
  const float x0 = std::max(x, o.x);
  const float y0 = std::max(y, o.y);
  const float x1 = std::min(right(), o.right());
  const float y1 = std::min(bottom(), o.bottom());
  // Rects that merely touch count as disjoint: x ranges 0..10 and 10..20 give x0 = x1 = 10, so
  // both sizes are zeroed.
  if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

// The right-hand transform acts first: a move by 10 times a scaling by 2 takes x = 3 to 16, not
// 26.
Transform Transform::operator*(const Transform& i) const {
  return {a * i.a + c * i.b, b * i.a + d * i.b,        a * i.c + c * i.d,
          b * i.c + d * i.d, a * i.tx + c * i.ty + tx, b * i.tx + d * i.ty + ty};
}

Rect transformRect(const Transform& t, const Rect& r) {
  if (t.identity()) return r;
  // Under a rotation or a mirroring any corner can become the extreme one, so all four are mapped.
  const Vec2 p[4] = {t.apply({r.x, r.y}), t.apply({r.right(), r.y}), t.apply({r.x, r.bottom()}),
                     t.apply({r.right(), r.bottom()})};
  float x0 = p[0].x, y0 = p[0].y, x1 = p[0].x, y1 = p[0].y;
  for (const Vec2& q : p) {
    x0 = std::min(x0, q.x);
    y0 = std::min(y0, q.y);
    x1 = std::max(x1, q.x);
    y1 = std::max(y1, q.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

void DrawList::clear() {
  commands_.clear();
  shadows_.clear();
  glyphs_.clear();
  names_.clear();
  // Cutting the stacks to one entry also drops pushes that were never popped; the base entry must
  // survive because back() is read without a check.
  transforms_.resize(1);
  clips_.resize(1);
  opacities_.resize(1);
}

void DrawList::rect(const Rect& r, const Paint& fill) {
  if (r.empty() || !fill.visible()) return;
  BoxCmd cmd;
  cmd.rect = r;
  cmd.fill = fill;
  commands_.emplace_back(cmd);
}

void DrawList::box(const Rect& r, const BoxStyle& style) {
  if (r.empty()) return;
  const bool border = style.border.width > 0 && style.border.color.visible();
  if (!style.fill.visible() && !border && style.shadows.empty()) return;
  BoxCmd cmd;
  cmd.rect = r;
  cmd.fill = style.fill;
  cmd.radii = style.radii;
  cmd.border = style.border;
  cmd.mask = style.mask;
  // Taken before appending. With 5 shadows stored and one of three new ones invisible, first is 5
  // and count is 2.
  cmd.shadowFirst = static_cast<std::uint32_t>(shadows_.size());
  for (const Shadow& s : style.shadows)
    if (s.color.visible()) shadows_.push_back(s);
  cmd.shadowCount = static_cast<std::uint32_t>(shadows_.size()) - cmd.shadowFirst;
  commands_.emplace_back(cmd);
}

// Returns the index of the one entry for this name, adding it if needed.
std::uint32_t DrawList::internName(std::string_view name) {
  // A frame names few pictures, mostly the same ones in a row (tiles, icons).
  for (std::size_t i = names_.size(); i-- > 0;)
    if (names_[i] == name) return static_cast<std::uint32_t>(i);
  names_.emplace_back(name);
  return static_cast<std::uint32_t>(names_.size() - 1);
}

// The view points into names_, so it must not be kept past clear() or a later image() call.
std::string_view DrawList::textureName(TextureRef ref) const {
  if (ref.kind != TextureRef::Kind::Named || ref.id >= names_.size()) return {};
  return names_[ref.id];
}

void DrawList::image(const Rect& r, std::string_view textureName, const ImageStyle& style) {
  if (r.empty() || textureName.empty() || !style.tint.visible()) return;
  commands_.emplace_back(ImageCmd{r, {TextureRef::Kind::Named, internName(textureName)}, style});
}

void DrawList::renderTexture(const Rect& r, std::uint32_t id, const ImageStyle& style) {
  if (r.empty() || !style.tint.visible()) return;
  commands_.emplace_back(ImageCmd{r, {TextureRef::Kind::Render, id}, style});
}

void DrawList::glyphs(std::span<const GlyphQuad> quads, Color color, const GlyphAtlas* atlas,
                      float fontSize) {
  if (quads.empty() || !color.visible() || !atlas) return;
  TextCmd cmd;
  cmd.glyphFirst = static_cast<std::uint32_t>(glyphs_.size());
  cmd.glyphCount = static_cast<std::uint32_t>(quads.size());
  cmd.color = color;
  cmd.atlas = atlas;
  cmd.fontSize = fontSize;
  glyphs_.insert(glyphs_.end(), quads.begin(), quads.end());
  commands_.emplace_back(cmd);
}

void DrawList::pushClip(const Rect& r, float radius) {
  commands_.emplace_back(PushClipCmd{r, std::max(0.0f, radius)});
  // The stack holds the transformed bounds, while the command keeps `r` as given.
  clips_.push_back(clips_.back().intersect(transformRect(transforms_.back(), r)));
}

void DrawList::popClip() {
  assert(clips_.size() > 1 && "popClip() without pushClip()");
  // Without asserts an unmatched pop is ignored, so the base entry stays and no stray command is
  // recorded.
  if (clips_.size() <= 1) return;
  clips_.pop_back();
  commands_.emplace_back(PopClipCmd{});
}

void DrawList::pushOpacity(float opacity) {
  opacity = std::clamp(opacity, 0.0f, 1.0f);
  commands_.emplace_back(PushOpacityCmd{opacity});
  // Inside a group at 0.5, a push of 0.5 stores 0.25 here, but its command still says 0.5.
  opacities_.push_back(opacities_.back() * opacity);
}

void DrawList::popOpacity() {
  assert(opacities_.size() > 1 && "popOpacity() without pushOpacity()");
  if (opacities_.size() <= 1) return;
  opacities_.pop_back();
  commands_.emplace_back(PopOpacityCmd{});
}

void DrawList::pushTransform(const Transform& t) {
  commands_.emplace_back(PushTransformCmd{t});
  transforms_.push_back(transforms_.back() * t);
}

void DrawList::popTransform() {
  assert(transforms_.size() > 1 && "popTransform() without pushTransform()");
  if (transforms_.size() <= 1) return;
  transforms_.pop_back();
  commands_.emplace_back(PopTransformCmd{});
}

}  // namespace engine::draw2d
