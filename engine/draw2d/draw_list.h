// The frame's 2D drawing as plain data: boxes (rounded, bordered, shadowed, gradient-filled),
// pictures, text quads and render textures, with clip, opacity and transform groups. The widget
// tree appends commands front to back in painting order; a renderer (engine/draw2d/gl) draws the
// list. Nothing here touches GL, so a test can build and read a list without a context.
//
// Coordinates are layout units with the origin at the top left and y pointing down;
// `pixelsPerUnit` says how many target pixels one unit covers (text is rasterised at that scale).
// Colours are sRGB with straight alpha; the renderer premultiplies.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine::draw2d {

class GlyphAtlas;

struct Vec2 {
  float x = 0;
  float y = 0;
  bool operator==(const Vec2&) const = default;
};

struct Rect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;

  float right() const { return x + w; }
  float bottom() const { return y + h; }
  Vec2 center() const { return {x + w * 0.5f, y + h * 0.5f}; }
  bool empty() const { return w <= 0 || h <= 0; }
  bool contains(Vec2 p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }
  /// Grown by `d` on every side (shrunk for negative `d`).
  Rect inflated(float d) const { return {x - d, y - d, w + 2 * d, h + 2 * d}; }
  /// The overlap of both; empty (w or h 0) when they do not overlap.
  Rect intersect(const Rect& o) const;
  bool operator==(const Rect&) const = default;
};

struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;

  /// 0xRRGGBB, e.g. Color::hex(0xFF7A1A).
  static constexpr Color hex(std::uint32_t rgb, float alpha = 1) {
    return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
            static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f,
            alpha};
  }
  static constexpr Color white(float alpha = 1) { return {1, 1, 1, alpha}; }
  static constexpr Color transparent() { return {0, 0, 0, 0}; }
  constexpr Color withAlpha(float alpha) const { return {r, g, b, alpha}; }
  /// Alpha multiplied by `f` (fades).
  constexpr Color faded(float f) const { return {r, g, b, a * f}; }
  bool visible() const { return a > 0; }
  bool operator==(const Color&) const = default;
};

/// Radii of the four corners, clockwise from the top left. A radius larger than half the side
/// is clamped when drawn, so 999 gives pills and circles.
struct CornerRadii {
  float topLeft = 0;
  float topRight = 0;
  float bottomRight = 0;
  float bottomLeft = 0;

  static constexpr CornerRadii all(float r) { return {r, r, r, r}; }
  bool zero() const { return topLeft <= 0 && topRight <= 0 && bottomRight <= 0 && bottomLeft <= 0; }
  bool operator==(const CornerRadii&) const = default;
};

/// A colour, or a two-stop linear gradient. The angle follows the CSS convention: 0° runs
/// bottom to top, 90° left to right, 135° top left to bottom right; `fromAt` and `toAt` place the
/// stops along the gradient line (0 at its start, 1 at its end).
struct Paint {
  Color from = Color::transparent();
  Color to = Color::transparent();
  float angleDegrees = 180;
  float fromAt = 0;
  float toAt = 1;
  bool gradient = false;

  Paint() = default;
  Paint(Color c) : from(c), to(c) {}  // NOLINT: a colour is the common paint
  static Paint linear(float angleDegrees, Color from, Color to, float fromAt = 0, float toAt = 1) {
    Paint p;
    p.from = from;
    p.to = to;
    p.angleDegrees = angleDegrees;
    p.fromAt = fromAt;
    p.toAt = toAt;
    p.gradient = true;
    return p;
  }
  bool visible() const { return from.a > 0 || (gradient && to.a > 0); }
  bool operator==(const Paint&) const = default;
};

/// An outline drawn inside the box's edge.
struct Border {
  float width = 0;
  Color color;
  bool operator==(const Border&) const = default;
};

/// A soft drop shadow as in CSS box-shadow: the box's shape moved by `offset`, grown by `spread`
/// and blurred by `blur` (the blur radius; the edge fades over that distance).
struct Shadow {
  Vec2 offset;
  float blur = 0;
  float spread = 0;
  Color color{0, 0, 0, 0.35f};
  bool operator==(const Shadow&) const = default;
};

/// Shows only part of a box or picture: a bar (horizontal or vertical) or a pie (radial) that
/// covers `amount` (0..1) of it. Bars fill from the left or the top, or from the other end when
/// `reverse`; a radial fill starts at `startDegrees` (0 = up, 90 = right) and runs clockwise or
/// counter-clockwise around the centre.
struct FillMask {
  enum class Kind : std::uint8_t { None, Horizontal, Vertical, Radial };
  Kind kind = Kind::None;
  float amount = 1;
  float startDegrees = 0;
  bool clockwise = true;
  bool reverse = false;

  static FillMask bar(float amount, bool vertical = false, bool reverse = false) {
    return {vertical ? Kind::Vertical : Kind::Horizontal, amount, 0, true, reverse};
  }
  static FillMask radial(float amount, float startDegrees = 0, bool clockwise = true) {
    return {Kind::Radial, amount, startDegrees, clockwise, false};
  }
  bool operator==(const FillMask&) const = default;
};

/// How a box looks: fill, corner radii, border, shadows below it and an optional fill mask (a
/// ring is a circle with a border, a transparent fill and a radial mask). The shadows are copied
/// into the list, so a theme can keep them in its own vectors.
struct BoxStyle {
  Paint fill;
  CornerRadii radii;
  Border border;
  std::span<const Shadow> shadows;
  FillMask mask;
};

/// Insets (in source pixels of the picture, and in units where drawn) of a nine-slice picture:
/// the corners keep their size, edges stretch one way, the middle both.
struct NineSlice {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  /// Drawn size of the insets relative to their source size (1 = a source pixel per unit).
  float scale = 1;
  bool active() const { return left > 0 || top > 0 || right > 0 || bottom > 0; }
  bool operator==(const NineSlice&) const = default;
};

/// How a picture is placed in its rect when the aspect ratios differ: stretched, fitted inside
/// (letterboxed) or covering (cropped to the rect).
enum class ImageFit : std::uint8_t { Stretch, Contain, Cover };

/// What a picture command samples. A named texture is found by name in the renderer's cache
/// (resources and bundle pictures are put there by name); a render texture is a target another
/// renderer draws into (e.g. a 3D preview), identified by a number its owner registers.
struct TextureRef {
  enum class Kind : std::uint8_t { None, Named, Render };
  Kind kind = Kind::None;
  std::uint32_t id = 0;  ///< index into the list's names, or the render texture's number
  bool operator==(const TextureRef&) const = default;
};

struct ImageStyle {
  Color tint = Color::white();
  Rect uv{0, 0, 1, 1};  ///< the part of the picture shown, in 0..1 of its size
  ImageFit fit = ImageFit::Stretch;
  NineSlice slice;
  CornerRadii radii;  ///< the picture is cut to this rounded shape
  FillMask mask;
};

// ---------------------------------------------------------------------------------------------
// Commands

struct BoxCmd {
  Rect rect;
  Paint fill;
  CornerRadii radii;
  Border border;
  std::uint32_t shadowFirst = 0;  ///< into DrawList::shadows()
  std::uint32_t shadowCount = 0;
  FillMask mask;
};

struct ImageCmd {
  Rect rect;
  TextureRef texture;
  ImageStyle style;
};

/// One glyph as a quad of the glyph atlas: where it goes (units) and where it is in the atlas
/// page (texels of the page).
struct GlyphQuad {
  Rect dst;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  std::uint32_t page = 0;
};

/// Glyph quads of one colour. The text module writes the quads; they sample `atlas`.
struct TextCmd {
  std::uint32_t glyphFirst = 0;  ///< into DrawList::glyphs()
  std::uint32_t glyphCount = 0;
  Color color;
  const GlyphAtlas* atlas = nullptr;
  float fontSize = 0;  ///< units; informative (tests, debugging)
};

/// Everything after it (until the matching pop) is cut to `rect`, optionally with rounded
/// corners; nested clips intersect.
struct PushClipCmd {
  Rect rect;
  float radius = 0;
};
struct PopClipCmd {};

/// Everything until the matching pop is drawn as one layer at `opacity` (0..1), so overlapping
/// parts do not show through each other; nested groups multiply.
struct PushOpacityCmd {
  float opacity = 1;
};
struct PopOpacityCmd {};

/// A 2D affine transform: p' = (a·x + c·y + tx, b·x + d·y + ty).
struct Transform {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static Transform translate(Vec2 t) { return {1, 0, 0, 1, t.x, t.y}; }
  /// Scaling by `s` around `pivot` (a pressed button at 0.98, a live tile at 1.07).
  static Transform scaleAround(Vec2 pivot, float s) {
    return {s, 0, 0, s, pivot.x - s * pivot.x, pivot.y - s * pivot.y};
  }
  Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  /// This transform after `inner`: (this * inner)(p) = this(inner(p)).
  Transform operator*(const Transform& inner) const;
  bool identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
  bool operator==(const Transform&) const = default;
};

/// Everything until the matching pop is transformed (after the enclosing transforms).
struct PushTransformCmd {
  Transform transform;
};
struct PopTransformCmd {};

using Command = std::variant<BoxCmd, ImageCmd, TextCmd, PushClipCmd, PopClipCmd, PushOpacityCmd,
                             PopOpacityCmd, PushTransformCmd, PopTransformCmd>;

// ---------------------------------------------------------------------------------------------

/// A frame's commands. Cheap to rebuild every frame: clear() keeps the storage.
class DrawList {
 public:
  explicit DrawList(float pixelsPerUnit = 1) : pixelsPerUnit_(pixelsPerUnit) {}

  /// Target pixels per layout unit; text is rasterised at this scale.
  float pixelsPerUnit() const { return pixelsPerUnit_; }
  void setPixelsPerUnit(float ppu) { pixelsPerUnit_ = ppu > 0 ? ppu : 1; }

  /// Empties the list for the next frame, keeping its memory.
  void clear();

  void rect(const Rect& r, const Paint& fill);
  void box(const Rect& r, const BoxStyle& style);
  /// A picture from the renderer's texture cache by name.
  void image(const Rect& r, std::string_view textureName, const ImageStyle& style = {});
  /// A render texture registered with the renderer under `id`.
  void renderTexture(const Rect& r, std::uint32_t id, const ImageStyle& style = {});
  /// Appends the glyphs as one text command; glyph pages refer to `atlas`.
  void glyphs(std::span<const GlyphQuad> quads, Color color, const GlyphAtlas* atlas,
              float fontSize);

  void pushClip(const Rect& r, float radius = 0);
  void popClip();
  void pushOpacity(float opacity);
  void popOpacity();
  void pushTransform(const Transform& t);
  void popTransform();

  /// Transform, clip and opacity of what is appended now (their product / intersection). Lets
  /// a caller skip what cannot show: a widget wholly outside the clip, or at opacity 0.
  const Transform& currentTransform() const { return transforms_.back(); }
  /// The current clip in list coordinates (after transforms); unbounded without any clip.
  const Rect& currentClip() const { return clips_.back(); }
  float currentOpacity() const { return opacities_.back(); }

  const std::vector<Command>& commands() const { return commands_; }
  const std::vector<Shadow>& shadows() const { return shadows_; }
  const std::vector<GlyphQuad>& glyphQuads() const { return glyphs_; }
  /// The texture names image() was given; TextureRef::id indexes them.
  const std::vector<std::string>& textureNames() const { return names_; }
  std::string_view textureName(TextureRef ref) const;

  /// Every push has been popped (a renderer closes open groups anyway).
  bool balanced() const {
    return transforms_.size() == 1 && clips_.size() == 1 && opacities_.size() == 1;
  }

 private:
  std::uint32_t internName(std::string_view name);

  float pixelsPerUnit_;
  std::vector<Command> commands_;
  std::vector<Shadow> shadows_;
  std::vector<GlyphQuad> glyphs_;
  std::vector<std::string> names_;
  std::vector<Transform> transforms_{Transform{}};
  std::vector<Rect> clips_{kUnbounded};
  std::vector<float> opacities_{1.0f};

  static constexpr Rect kUnbounded{-1e30f, -1e30f, 2e30f, 2e30f};
};

/// The axis-aligned bounds of `r` after `t`.
Rect transformRect(const Transform& t, const Rect& r);

}  // namespace engine::draw2d
