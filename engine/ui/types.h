// Plain value types of the widget tree: points, rectangles, colours, insets.
//
// Layout space is y-up (origin at the bottom-left of the parent, anchor (0, 0) the bottom-left
// corner, (1, 1) the top-right), the usual space of anchored rectangles; drawing flips it to
// y-down pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace engine::ui {

struct Vec2 {
  float x = 0;
  float y = 0;
  bool operator==(const Vec2&) const = default;
  Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  Vec2 operator*(float s) const { return {x * s, y * s}; }
  Vec2& operator+=(Vec2 o) {
    x += o.x, y += o.y;
    return *this;
  }
  float length() const { return std::sqrt(x * x + y * y); }
};

/// An axis-aligned rectangle: (x, y) is its lower-left corner in y-up space.
struct Rect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  bool operator==(const Rect&) const = default;

  float xMax() const { return x + w; }
  float yMax() const { return y + h; }
  Vec2 center() const { return {x + w * 0.5f, y + h * 0.5f}; }
  Vec2 size() const { return {w, h}; }
  bool contains(Vec2 p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
  /// The overlap of two rectangles; empty (w or h 0) when they do not meet.
  Rect intersect(const Rect& o) const {
    const float x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    const float x1 = std::min(xMax(), o.xMax()), y1 = std::min(yMax(), o.yMax());
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
  }
};

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Color&) const = default;

  Color withAlpha(float alpha) const { return {r, g, b, alpha}; }
  /// "#RRGGBB" or "#RRGGBBAA"; nothing for anything else.
  static std::optional<Color> fromHex(std::string_view hex);
  static Color lerp(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
  }
};

/// A colour that may come from the theme: `token` names a theme colour ("ember") and is
/// resolved again whenever the theme changes; assigning a plain colour drops the token, so a
/// presenter's colour is never overwritten by a theme switch.
struct ColorValue {
  Color value;
  std::string token;

  ColorValue() = default;
  ColorValue(Color c) : value(c) {}  // NOLINT: a plain colour converts
  ColorValue& operator=(const Color& c) {
    value = c;
    token.clear();
    return *this;
  }
  static ColorValue themed(std::string name, Color fallback = {}) {
    ColorValue v(fallback);
    v.token = std::move(name);
    return v;
  }
  operator const Color&() const { return value; }  // NOLINT
  bool operator==(const Color& c) const { return value == c; }
};

/// Inner margins of a layout group, in layout units.
struct Insets {
  float left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const Insets&) const = default;
  float horizontal() const { return left + right; }
  float vertical() const { return top + bottom; }
};

enum class Axis { Horizontal, Vertical };

}  // namespace engine::ui
