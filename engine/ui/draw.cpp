// Drawing: text layout over the fonts, the tree walk into a draw list, and how each widget
// paints itself.
#include "engine/ui/draw.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/core/localization.h"
#include "engine/ui/controls.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/lists.h"
#include "engine/ui/text.h"

namespace engine::ui {

namespace {

// Laid out in a colour no text uses, so the base colour's slot is the first and only it, and
// drawing puts the wanted colour there (a colour change never lays text out again).
constexpr draw2d::Color kBaseColorSlot{0.1234f, 0.5678f, 0.9012f, 0.3456f};
// When the cache reaches this size, layout() drops the whole of it rather than single entries, so
// no record of use is kept.
constexpr std::size_t kMaxCachedLayouts = 4096;

text::HAlign toText(HAlign a) {
  return a == HAlign::Left     ? text::HAlign::Left
         : a == HAlign::Center ? text::HAlign::Center
                               : text::HAlign::Right;
}
text::VAlign toText(VAlign a) {
  return a == VAlign::Top      ? text::VAlign::Top
         : a == VAlign::Middle ? text::VAlign::Middle
                               : text::VAlign::Bottom;
}

// Mixes one value into a running hash. The shifts of h make order count, so a spec with width 10
// and height 20 does not simply cancel against one with 20 and 10.
void hashMix(std::size_t& h, std::size_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}

// The part of the image its fill amount leaves showing. FillMethod::None breaks out to the
// default-constructed mask at the end.
draw2d::FillMask maskOf(const Image& img) {
  switch (img.fillMethod) {
    case FillMethod::Horizontal:
      return draw2d::FillMask::bar(img.fillAmount);
    case FillMethod::Vertical:
      // Vertical bars grow from the bottom, as progress does.
      return draw2d::FillMask::bar(img.fillAmount, true, true);
    case FillMethod::Radial:
      return draw2d::FillMask::radial(img.fillAmount, img.fillStartDegrees, img.fillClockwise);
    case FillMethod::None:
      break;
  }
  return {};
}

// Shadow offsets go over as they stand, without the y flip that Painter::toList gives rects.
std::vector<draw2d::Shadow> toList(const std::vector<Shadow>& in) {
  std::vector<draw2d::Shadow> out;
  out.reserve(in.size());
  for (const auto& s : in)
    out.push_back({{s.offset.x, s.offset.y}, s.blur, s.spread, Painter::color(s.color)});
  return out;
}

// The box of an image with a given fill (controls pass their current state's colour).
void paintBox(const Image& img, Painter& p, const Color& fill) {
  // The rect is flipped into the list's y-down space once; the shadows, the picture and the border
  // below all share it.
  const draw2d::Rect r = p.toList(img.rect());
  if (r.w <= 0 || r.h <= 0) return;
  const auto shadows = toList(img.shadows);
  const draw2d::CornerRadii radii = draw2d::CornerRadii::all(img.radius);
  // A picture is put together from up to three list items, in painting order: shadows beneath, the
  // picture, then the border on top. Swapping them would let the picture cover its own border.
  if (img.hasPicture()) {
    if (!shadows.empty()) {
      draw2d::BoxStyle sh;
      // The fill is transparent, so this box adds nothing but the shadows.
      sh.fill = draw2d::Color::transparent();
      sh.radii = radii;
      sh.shadows = shadows;
      p.list.box(r, sh);
    }
    draw2d::ImageStyle is;
    // The passed fill tints the picture, which is how a control's state colour reaches its sprite
    // as well as a plain box.
    is.tint = Painter::color(fill);
    is.radii = radii;
    // Only the picture is masked here; shadows and border stay whole at any fill amount. In the
    // plain box below, the mask goes on the one item that holds all three.
    is.mask = maskOf(img);
    is.fit = img.fit == ImageFit::Stretch   ? draw2d::ImageFit::Stretch
             : img.fit == ImageFit::Contain ? draw2d::ImageFit::Contain
                                            : draw2d::ImageFit::Cover;
    // A render texture wins over the sprite when both are set; 0 means there is none.
    if (img.renderTexture != 0)
      p.list.renderTexture(r, img.renderTexture, is);
    else
      p.list.image(r, img.sprite, is);
    if (img.borderWidth > 0) {
      draw2d::BoxStyle b;
      b.fill = draw2d::Color::transparent();
      b.radii = radii;
      b.border = {img.borderWidth, Painter::color(img.borderColor)};
      p.list.box(r, b);
    }
    return;
  }
  // A gradient counts as visible if either end has some alpha, so a fade from fully transparent to
  // a colour is still drawn.
  const bool visibleFill = fill.a > 0 || (img.gradient && img.gradientTo.value.a > 0);
  if (!visibleFill && img.borderWidth <= 0 && shadows.empty()) return;
  draw2d::BoxStyle s;
  s.fill = img.gradient ? draw2d::Paint::linear(img.gradientAngle, Painter::color(fill),
                                                Painter::color(img.gradientTo))
                        : draw2d::Paint(Painter::color(fill));
  s.radii = radii;
  if (img.borderWidth > 0) s.border = {img.borderWidth, Painter::color(img.borderColor)};
  s.shadows = shadows;
  s.mask = maskOf(img);
  p.list.box(r, s);
}

// Paints one widget and its subtree, depth first. Each push onto the list has its pop here under
// the same condition, in reverse order: transform, opacity, clip, then clip, opacity, transform.
// An early return added between them would leave the groups open for the widgets that follow.
void emit(const Widget& w, Painter& p, const Widget* focusRingOn) {
  // Returning here skips the children too, so an inactive or fully faded parent hides all that is
  // below it.
  if (!w.activeSelf() || w.alpha <= 0.001f) return;
  draw2d::DrawList& list = p.list;
  // Visual transform (tweens, pressed scale), in the list's y-down space.
  const Xform x = Xform::of(w);
  // An identity transform adds no group to the list, so widgets at rest cost nothing extra.
  const bool transform = x.s != Vec2{1, 1} || x.t != Vec2{0, 0};
  if (transform) {
    const float h = p.canvas.size().y;
    // Layout space has y up: y' = s*y + t. With Y = h - y for the list, that becomes Y' = s*Y +
    // h*(1 - s) - t. For h 1000, s 0.9 and t 0, the bottom edge Y = 1000 gives 900 + 100 = 1000,
    // so layout y 0 stays where it was.
    list.pushTransform({x.s.x, 0, 0, x.s.y, x.t.x, h * (1 - x.s.y) - x.t.y});
  }
  const bool fade = w.alpha < 0.999f;
  if (fade) list.pushOpacity(w.alpha);

  // Taken without this widget's transform, which was pushed above; the culling test applies the
  // list's current transform itself.
  const draw2d::Rect own = p.toList(w.rect());
  // A leaf wholly outside the clip draws nothing (long lists scrolled away).
  const bool culled =
      w.children().empty() &&
      transformRect(list.currentTransform(), own).intersect(list.currentClip()).empty();
  // Only leaves are culled, because a child may reach outside its parent's rect and still be in
  // view.
  if (!culled) w.paint(p);
  // The clip starts after the widget's own paint, so it cuts the children but not the widget's own
  // box or shadows. For an Image the clip follows the corner radius.
  if (w.clipChildren) {
    const auto* img = dynamic_cast<const Image*>(&w);
    list.pushClip(own, img ? img->radius : 0);
  }
  // Two passes over the children: raised ones come after their plain siblings and so lie on top of
  // them. Within each pass the child order is kept. Raising works among siblings only, since each
  // subtree is finished before the next begins.
  for (const auto& c : w.children())
    if (!c->raised) emit(*c, p, focusRingOn);
  for (const auto& c : w.children())
    if (c->raised) emit(*c, p, focusRingOn);
  if (w.clipChildren) list.popClip();
  // Painted after the children and with the child clip gone, so it covers them and is not cut by
  // it.
  if (!culled) w.paintOver(p);
  const auto* sel = dynamic_cast<const Selectable*>(&w);
  // pinnedFocus shows the ring whatever the event system has focused, so several widgets can carry
  // one at the same time.
  if (&w == focusRingOn || (sel && sel->pinnedFocus)) {
    const auto* img = dynamic_cast<const Image*>(&w);
    const auto* toggle = dynamic_cast<const Toggle*>(&w);
    // A switch is a pill; its ring is one too.
    const float radius = toggle && toggle->lookKind == Toggle::Look::Switch ? 999
                         : img                                              ? img->radius
                                                                            : 0;
    // Drawn while the opacity and transform groups are still open, so the ring fades and scales
    // with its widget.
    p.focusRing(w.rect(), radius);
  }
  if (fade) list.popOpacity();
  if (transform) list.popTransform();
}

}  // namespace

// Walks from tag to tag: the run before each '<' is upper-cased, the piece from '<' to '>' is
// copied unchanged. "<b>hi</b>" gives an empty run, "<b>", "HI" and "</b>".
std::string upperOutsideTags(std::string_view s, std::string_view language) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t lt = s.find('<', i);
    const std::size_t end = lt == std::string_view::npos ? s.size() : lt;
    out += toUpper(s.substr(i, end - i), language);
    if (lt == std::string_view::npos) break;
    const std::size_t gt = s.find('>', lt);
    // A '<' with no '>' after it is ordinary text, so the rest is upper-cased as well: "a < b"
    // becomes "A < B".
    if (gt == std::string_view::npos) {
      out += toUpper(s.substr(lt), language);
      break;
    }
    out += s.substr(lt, gt - lt + 1);
    i = gt + 1;
  }
  return out;
}

// --- FontMeasurer ------------------------------------------------------------------------

std::size_t FontMeasurer::KeyHash::operator()(const Key& k) const {
  // Covers each field that Key's defaulted equality compares. A new field in Key needs a place
  // here too; without it lookups stay correct, but keys differing only in that field would
  // collide.
  std::size_t h = std::hash<std::string>{}(k.text);
  hashMix(h, std::hash<std::string>{}(k.font));
  hashMix(h, static_cast<std::size_t>(k.weight));
  for (float f : {k.size, k.lineHeight, k.tracking, k.width, k.height, k.minSize})
    hashMix(h, std::hash<float>{}(f));
  // The flags are packed into separate bits of one value: upper with wrap gives 1 | 4 = 5.
  hashMix(h, (k.upper ? 1u : 0u) | (k.tabular ? 2u : 0u) | (k.wrap ? 4u : 0u) | (k.rich ? 8u : 0u) |
                 (k.ellipsis ? 16u : 0u));
  hashMix(h, static_cast<std::size_t>(k.maxLines) * 31 + static_cast<std::size_t>(k.align) * 7 +
                 static_cast<std::size_t>(k.valign));
  hashMix(h, std::hash<std::string>{}(k.language));
  return h;
}

// Copies the text and language into strings the key owns, so a cache entry does not depend on the
// caller's buffers, some of which are locals of a paint method. Colour is not part of the key: the
// same text in two colours shares one layout.
FontMeasurer::Key FontMeasurer::keyOf(const TextSpec& s) {
  // A spec without a style is laid out with a default-constructed one.
  static const TextStyle kDefault;
  const TextStyle& st = s.style ? *s.style : kDefault;
  return {std::string(s.text),
          st.font,
          st.weight,
          s.size,
          st.lineHeight,
          st.tracking,
          s.width,
          s.height,
          s.minSize,
          st.upper,
          st.tabular,
          s.wrap,
          s.rich,
          s.ellipsis,
          s.maxLines,
          s.align,
          s.valign,
          std::string(s.language)};
}

// Finds or makes the layout for a spec. Measuring, caret lookup and drawing all come through here,
// so an equal spec gives them the same glyph positions.
const text::TextLayout& FontMeasurer::layout(const TextSpec& spec) const {
  Key key = keyOf(spec);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  // Emptying the cache destroys layouts handed out earlier, which is why a returned reference
  // holds only until the next call.
  if (cache_.size() >= kMaxCachedLayouts) cache_.clear();
  text::TextStyle ts;
  ts.family = key.font;
  ts.weight = key.weight;
  ts.size = key.size;
  ts.lineHeight = key.lineHeight;
  ts.tracking = key.tracking;
  ts.tabularFigures = key.tabular;
  ts.color = kBaseColorSlot;
  text::TextOptions o;
  o.width = key.width;
  o.height = key.height;
  o.wrap = key.wrap;
  o.rich = key.rich;
  o.align = toText(key.align);
  o.valign = toText(key.valign);
  o.minSize = key.minSize;
  o.ellipsis = key.ellipsis;
  o.maxLines = key.maxLines;
  o.language = key.language;
  // Upper-casing happens on a miss only. The key keeps the text as written, with the upper flag
  // beside it to tell the two forms apart.
  const std::string shown = key.upper ? upperOutsideTags(key.text, key.language) : key.text;
  auto laid = text::layoutText(*fonts_, shown, ts, o);
  // The key is moved last, once the options and the layout have been built from it.
  return cache_.emplace(std::move(key), std::move(laid)).first->second;
}

Vec2 FontMeasurer::measure(const TextSpec& spec) const {
  const auto& l = layout(spec);
  return {l.size.x, l.size.y};
}

float FontMeasurer::caretX(const TextSpec& spec, std::size_t offset) const {
  return layout(spec).caretPosition(offset).x;
}

// Aims at the middle of the first line, so x alone picks the offset there: a line with top 4 and
// height 20 is tested at y 14. With no lines, y is 0.
std::size_t FontMeasurer::offsetAt(const TextSpec& spec, float x) const {
  const auto& l = layout(spec);
  const float y = l.lines.empty() ? 0 : l.lines.front().top + l.lines.front().height / 2;
  return l.hitTest({x, y});
}

// --- Painter -----------------------------------------------------------------------------

Painter::Painter(draw2d::DrawList& l, const Canvas& c, const FontMeasurer* t)
    : list(l), canvas(c), text(t), height_(c.size().y) {}

// Nothing is laid out for an empty text or a fully transparent colour, so those take no cache
// entry.
void Painter::drawText(const Rect& box, const TextSpec& spec, const Color& c) {
  if (!text || spec.text.empty() || c.a <= 0) return;
  // The cached layout is written to, though only in its colour table. Several widgets may share
  // it, so the base colour must be set before each draw and not once per layout.
  auto& laid = const_cast<text::TextLayout&>(text->layout(spec));
  if (laid.glyphs.empty()) return;
  // Slot 0 is the base colour; colours in the other slots are left alone.
  if (!laid.colors.empty()) laid.colors[0] = color(c);
  // Only the box's top-left corner is used. Alignment and wrapping were settled by the spec's
  // width and height during layout, so callers pass a spec that fits the box.
  const draw2d::Rect r = toList(box);
  text::drawText(list, text->fonts(), laid, {r.x, r.y});
}

void Painter::focusRing(const Rect& r, float radius) {
  constexpr float kGap = 3, kWidth = 2;
  // White stands in when there is no theme or the theme has no "focus" colour.
  const Color ring = theme() ? theme()->colorOr("focus", {1, 1, 1, 1}) : Color{1, 1, 1, 1};
  draw2d::BoxStyle s;
  s.fill = draw2d::Color::transparent();
  // The corner grows by the same 5 units as the rect, keeping the ring parallel to the widget's
  // edge: radius 8 becomes 13. A square widget gets a square ring.
  s.radii = draw2d::CornerRadii::all(radius > 0 ? radius + kGap + kWidth : 0);
  s.border = {kWidth, color(ring)};
  list.box(toList(r).inflated(kGap + kWidth), s);
}

void emitDrawList(const Canvas& canvas, draw2d::DrawList& list, const FontMeasurer* text) {
  list.clear();
  list.setPixelsPerUnit(canvas.scaleFactor());
  Painter p(list, canvas, text);
  const EventSystem& in = canvas.input();
  // When focus is not to be shown, null is passed; it matches no widget, so only pinned rings are
  // drawn.
  emit(canvas.root(), p, in.focusVisible() ? in.focused() : nullptr);
}

// --- Widgets ------------------------------------------------------------------------------

void Image::paint(Painter& p) const {
  paintBox(*this, p, color.value);
}

void Text::paint(Painter& p) const {
  const Rect& r = rect();
  p.drawText(r, layoutRequest(p.canvas.textScale, r.w, r.h), color.value);
}

void Icon::paint(Painter& p) const {
  if (!p.text) return;
  // An icon name the fonts do not know paints nothing.
  const auto glyph = p.text->fonts().icon(icon);
  if (!glyph) return;
  // Static because the spec holds only a pointer to it. The size comes from the spec, since keyOf
  // does not read the style's own.
  static const TextStyle kIconFont{"Material Icons", 400, 24, 1.0f, 0, false, false};
  TextSpec s;
  s.text = *glyph;
  s.style = &kIconFont;
  s.size = size * p.canvas.textScale;
  s.wrap = false;
  s.align = HAlign::Center;
  s.valign = VAlign::Middle;
  s.width = rect().w;
  s.height = rect().h;
  p.drawText(rect(), s, color.value);
}

void Selectable::paint(Painter& p) const {
  // fillNow_ counts only once snapped_ is set; until then the plain image colour is painted.
  paintBox(*this, p, snapped_ ? fillNow_ : color.value);
}

void Selectable::paintOver(Painter&) const {}

void Button::paintOver(Painter& p) const {
  if (!working) return;
  // A spinner at the label's left: a quarter ring turning.
  const Rect r = rect();
  // The spinner scales with the button up to 22 units: a height of 40 gives 18, a height of 60
  // would give 27 and is held at 22.
  const float d = std::min(22.0f, r.h * 0.45f);
  const Rect ring{r.x + 16, r.y + (r.h - d) / 2, d, d};
  draw2d::BoxStyle s;
  s.fill = draw2d::Color::transparent();
  s.radii = draw2d::CornerRadii::all(d);
  // A fully transparent content colour would hide the spinner, so a dark one takes its place.
  s.border = {2.5f, Painter::color(contentColor().a > 0 ? contentColor()
                                                        : Color{0.086f, 0.067f, 0.047f, 1})};
  // The mask leaves 0.3 of the ring showing from the angle spin_ onwards, so a change of spin_
  // alone turns it.
  s.mask = draw2d::FillMask::radial(0.3f, spin_);
  p.list.box(p.toList(ring), s);
}

void Toggle::paint(Painter& p) const {
  // Other looks are an ordinary Selectable box; Check adds a tick when on, provided there are
  // fonts with that glyph.
  if (lookKind != Look::Switch) {
    Selectable::paint(p);
    if (lookKind == Look::Check && on_ && p.text)
      if (const auto glyph = p.text->fonts().icon("check")) {
        static const TextStyle kIconFont{"Material Icons", 400, 24, 1.0f, 0, false, false};
        TextSpec s;
        s.text = *glyph;
        s.style = &kIconFont;
        // Sized from the box's shorter side, 19.2 for a 30 by 24 box, and not multiplied by the
        // text scale as Icon's is, so the tick stays within its box.
        s.size = std::min(rect().w, rect().h) * 0.8f;
        s.wrap = false;
        s.align = HAlign::Center;
        s.valign = VAlign::Middle;
        s.width = rect().w;
        s.height = rect().h;
        p.drawText(rect(), s, contentColor());
      }
    return;
  }
  // A track of the rect's height and a knob that slides across it.
  const Rect r = rect();
  // The track is at most 32 high and 1.625 times as wide, set against the rect's right edge and
  // centred vertically. In a 100 by 40 rect it is 52 by 32, with 4 units above and below.
  const float h = std::min(r.h, 32.0f);
  const float w = std::min(r.w, h * 1.625f);
  const Rect track{r.xMax() - w, r.y + (r.h - h) / 2, w, h};
  const Color off = normal.fill.value.a > 0 ? normal.fill.value : Color{0.227f, 0.247f, 0.286f, 1};
  const Color on = onLook.fill.value.a > 0 ? onLook.fill.value : Color{1, 0.478f, 0.102f, 1};
  // knob_ runs from 0 (off) to 1 (on) and drives the track colour, the knob's place and the knob
  // colour together, so they stay in step midway.
  Color trackColor = Color::lerp(off, on, knob_);
  if (state() == SelectState::Disabled) trackColor = trackColor.withAlpha(trackColor.a * 0.45f);
  draw2d::BoxStyle t;
  t.fill = Painter::color(trackColor);
  t.radii = draw2d::CornerRadii::all(h);
  p.list.box(p.toList(track), t);
  const float pad = 4, k = h - 2 * pad;
  // The travel is the width left after both pads and the knob. For a 52 by 32 track, k is 24 and
  // the travel 20, so the knob starts 4 in from the left and ends 4 short of the right.
  const Rect knob{track.x + pad + (w - 2 * pad - k) * knob_, track.y + pad, k, k};
  const Color knobOff =
      normal.content.value.a > 0 ? normal.content.value : Color{0.718f, 0.741f, 0.784f, 1};
  const Color knobOn =
      onLook.content.value.a > 0 ? onLook.content.value : Color{0.086f, 0.067f, 0.047f, 1};
  draw2d::BoxStyle ks;
  ks.fill = Painter::color(Color::lerp(knobOff, knobOn, knob_));
  ks.radii = draw2d::CornerRadii::all(k);
  const draw2d::Shadow shadow{{0, 1}, 3, 0, {0, 0, 0, 0.4f}};
  // The style points at the local shadow rather than holding it, so shadow has to outlive the box
  // call.
  ks.shadows = {&shadow, 1};
  p.list.box(p.toList(knob), ks);
}

void Slider::paint(Painter& p) const {
  Selectable::paint(p);
  const Rect r = rect();
  const float th = std::min(trackThickness, r.h);
  const Rect track{r.x, r.y + (r.h - th) / 2, r.w, th};
  draw2d::BoxStyle t;
  t.fill = Painter::color(trackColor);
  t.radii = draw2d::CornerRadii::all(th / 2);
  p.list.box(p.toList(track), t);
  const float f = normalizedValue();
  if (f > 0) {
    draw2d::BoxStyle fs;
    fs.fill = Painter::color(fillColor);
    fs.radii = draw2d::CornerRadii::all(th / 2);
    // The filled part is never narrower than it is high, so its round ends keep their shape: on a
    // 200 by 8 track a value of 0.02 would give 4 and is widened to 8.
    p.list.box(p.toList({track.x, track.y, std::max(th, track.w * f), th}), fs);
  }
  if (!showKnob) return;
  const float d = std::max(20.0f, th * 2.5f);
  // The knob is centred on the end of the value, so at 0 and 1 half of it hangs over the track's
  // end.
  const Rect knob{track.x + track.w * f - d / 2, r.y + (r.h - d) / 2, d, d};
  draw2d::BoxStyle ks;
  ks.fill = Painter::color(knobColor);
  ks.radii = draw2d::CornerRadii::all(d);
  const draw2d::Shadow shadow{{0, 1}, 3, 0, {0, 0, 0, 0.4f}};
  ks.shadows = {&shadow, 1};
  p.list.box(p.toList(knob), ks);
}

void InputField::paint(Painter& p) const {
  Selectable::paint(p);
  if (!p.text) return;
  const Rect r = rect();
  // Padding narrows the text area at the sides only; padding wider than the field gives width 0,
  // not a negative one.
  const Rect inner{r.x + padding.left, r.y, std::max(0.0f, r.w - padding.horizontal()), r.h};
  // Popped at the very end; a return added between here and there has to pop it too.
  p.list.pushClip(p.toList(inner));
  std::string shown = displayText();
  // caret_ is a byte offset into the real text, while a hidden password is shown as one bullet per
  // character. The offset is therefore counted in characters, then turned into bullet bytes: after
  // "aé", 3 bytes but 2 characters, it is 2 * kBullet.size().
  const std::size_t caretShown =
      contentType == ContentType::Password && !revealed
          ? utf8Length(std::string_view(text_).substr(0, caret_)) * kBullet.size()
          : caret_;
  const std::size_t anchorShown =
      contentType == ContentType::Password && !revealed
          ? utf8Length(std::string_view(text_).substr(0, anchor_)) * kBullet.size()
          : anchor_;
  // The text in progress is spliced in for display only; text_ is untouched. The clamp matters
  // because insert throws for a position past the end.
  if (!composition_.empty()) shown.insert(std::min(caretShown, shown.size()), composition_);
  TextSpec s;
  s.style = &font;
  s.size = font.size * p.canvas.textScale;
  s.wrap = false;
  s.valign = VAlign::Middle;
  s.height = r.h;
  // Shifted left by the scroll, and wide enough that the clip and not the box limits what is seen.
  const Rect box{inner.x - scrollX_, r.y, 100000, r.h};
  if (shown.empty()) {
    if (!placeholder.empty() && composition_.empty()) {
      s.text = placeholder;
      p.drawText({inner.x, r.y, inner.w, r.h}, s, placeholderColor.value);
    }
  } else {
    s.text = shown;
    if (hasSelection() && hasFocus()) {
      // The anchor may lie on either side of the caret, so the two are ordered first to give a
      // positive width. The box is added before the text and so lies behind it.
      const float x0 = p.text->caretX(s, std::min(caretShown, anchorShown));
      const float x1 = p.text->caretX(s, std::max(caretShown, anchorShown));
      const float lh = s.size * font.lineHeight;
      draw2d::BoxStyle sel;
      sel.fill = Painter::color(selectionColor);
      sel.radii = draw2d::CornerRadii::all(3);
      p.list.box(p.toList({box.x + x0, r.y + (r.h - lh) / 2, x1 - x0, lh}), sel);
    }
    p.drawText(box, s, textColor.value);
    if (!composition_.empty()) {
      // The IME's text in progress is underlined where it stands.
      const float x0 = p.text->caretX(s, caretShown);
      const float x1 = p.text->caretX(s, caretShown + composition_.size());
      p.list.rect(p.toList({box.x + x0, r.y + (r.h - s.size) / 2 - 2, x1 - x0, 1.5f}),
                  Painter::color(textColor));
    }
  }
  p.list.popClip();
}

void InputField::paintOver(Painter& p) const {
  if (!caretOn_ || !hasFocus() || !p.text) return;
  const Rect r = rect();
  // Builds the same string and offset as paint(); a change to one has to be made in the other, or
  // the caret parts from the text.
  std::string shown = displayText();
  std::size_t at = contentType == ContentType::Password && !revealed
                       ? utf8Length(std::string_view(text_).substr(0, caret_)) * kBullet.size()
                       : caret_;
  if (!composition_.empty()) {
    shown.insert(std::min(at, shown.size()), composition_);
    // The caret stands after the text in progress, not before it.
    at += composition_.size();
  }
  TextSpec s;
  s.text = shown;
  s.style = &font;
  s.size = font.size * p.canvas.textScale;
  s.wrap = false;
  // caretX counts from the start of the text, so padding is added and the scroll taken off:
  // padding 12, scroll 30 and a caret at 100 give 82 from the field's left edge.
  const float x = r.x + padding.left - scrollX_ + p.text->caretX(s, at);
  const float h = s.size * 1.3f;
  p.list.rect(p.toList({x, r.y + (r.h - h) / 2, 2, h}), Painter::color(caretColor));
}

void PageDots::paint(Painter& p) const {
  if (count <= 1) return;
  const Rect r = rect();
  float total = 0;
  // widths_ may hold fewer entries than there are dots; a dot without one takes its resting width,
  // wider for the current page.
  for (int i = 0; i < count; ++i)
    total += (static_cast<std::size_t>(i) < widths_.size() ? widths_[static_cast<std::size_t>(i)]
                                                           : (i == current ? activeWidth : dot));
  // One gap fewer than dots. Three dots of 8, 24 and 8 with gaps of 6 make 52, so in a rect 100
  // wide the row starts 24 in.
  total += gap * static_cast<float>(count - 1);
  float x = r.x + (r.w - total) / 2;
  const float y = r.y + (r.h - dot) / 2;
  for (int i = 0; i < count; ++i) {
    // Must pick widths just as the sum above does, or the row would no longer be centred.
    const float w = static_cast<std::size_t>(i) < widths_.size()
                        ? widths_[static_cast<std::size_t>(i)]
                        : (i == current ? activeWidth : dot);
    draw2d::BoxStyle s;
    s.fill = Painter::color(i == current ? onColor.value : offColor.value);
    s.radii = draw2d::CornerRadii::all(dot);
    p.list.box(p.toList({x, y, w, dot}), s);
    x += w + gap;
  }
}

}  // namespace engine::ui
