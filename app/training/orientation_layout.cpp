// Orientation: a widget's portrait shape.
#include "app/training/orientation_layout.h"

#include <string>

#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/text.h"

namespace kavro {

namespace {

using engine::Result;
using engine::json::Node;
using engine::ui::Insets;
using engine::ui::LoadScope;
using engine::ui::Vec2;
using engine::ui::Widget;

// Reads a widget's portrait shape from its layout file and swaps it with the landscape one as the
// canvas turns. registerOrientation parses the "portrait" object with readShape, where Reader
// converts JSON values and puts the member's path into errors. takeLandscape then captures the
// widget's present values for what portrait sets, so that applyShape can later put them back.
// update() compares the canvas sides each frame and calls apply, which acts only on a change. The
// portrait shape has to be stored before takeLandscape runs, because it decides what is captured.
struct Reader {
  const LoadScope& scope;
  std::string path;

  engine::Error err(std::string_view key, std::string_view what) const {
    return scope.error(path + "." + std::string(key), what);
  }
  Result<float> number(const Node& v, std::string_view key) const {
    if (v.isNumber()) return static_cast<float>(v.asDouble());
    // A string is looked up as a named number of the theme. An unknown name, or no theme at all,
    // falls through to the same error as a wrong type.
    if (v.isString() && scope.theme())
      if (auto n = scope.theme()->number(v.asStringView())) return *n;
    return err(key, "expected a number");
  }
  Result<Vec2> vec2(const Node& v, std::string_view key) const {
    // A single number fills both axes, so 2 becomes {2, 2}. Theme names are accepted only inside
    // the [x, y] form.
    if (v.isNumber())
      return Vec2{static_cast<float>(v.asDouble()), static_cast<float>(v.asDouble())};
    if (!v.isArray() || v.size() != 2) return err(key, "expected [x, y]");
    auto x = number(v.at(0), key);
    if (!x) return x.error();
    auto y = number(v.at(1), key);
    if (!y) return y.error();
    return Vec2{*x, *y};
  }
  // As the layout files write margins: one number, [vertical, horizontal] or
  // [top, right, bottom, left].
  Result<Insets> insets(const Node& v, std::string_view key) const {
    if (v.isNumber() || v.isString()) {
      auto n = number(v, key);
      if (!n) return n.error();
      return Insets{*n, *n, *n, *n};
    }
    if (v.isArray() && (v.size() == 2 || v.size() == 4)) {
      float f[4] = {};
      for (std::size_t i = 0; i < v.size(); ++i) {
        auto n = number(v.at(i), key);
        if (!n) return n.error();
        f[i] = *n;
      }
      // Insets are built in the order left, right, top, bottom, so the file's order has to be
      // rearranged: [10, 20] gives 20 left and right and 10 top and bottom.
      if (v.size() == 2) return Insets{f[1], f[1], f[0], f[0]};
      // For example, [1, 2, 3, 4] becomes left 4, right 2, top 1, bottom 3.
      return Insets{f[3], f[1], f[0], f[2]};
    }
    return err(key, "expected a number, [vertical, horizontal] or [top, right, bottom, left]");
  }
};

Result<OrientationShape> readShape(const Node& node, const Reader& r) {
  if (!node.isObject()) return r.err("", "expected an object");
  OrientationShape s;
// Returns the reader's error from readShape or stores the value. The do/while makes each use a
// single statement, which the unbraced if/else under "spacing" depends on.
#define KAVRO_READ(field, expr) \
  do {                          \
    auto v_ = (expr);           \
    if (!v_) return v_.error(); \
    s.field = *v_;              \
  } while (0)
  // Members are handled in the order the node yields them, so an "anchor" preset overwrites
  // anchors, pivot and offsets read before it, and those read after it refine the preset.
  for (auto [k, v] : node.members()) {
    if (k == "anchor") {
      if (!v.isString()) return r.err(k, "expected an anchor name");
      const engine::ui::AnchorPreset* found = engine::ui::anchorPreset(v.asStringView());
      if (!found) return r.err(k, "unknown anchor \"" + v.asString() + "\"");
      s.anchorMin = found->min;
      s.anchorMax = found->max;
      s.pivot = found->pivot;
      // Zero offsets go with the preset, so the widget doesn't keep its landscape ones. applyShape
      // ignores them when a size, position or margin is given.
      s.offsetMin = Vec2{};
      s.offsetMax = Vec2{};
    } else if (k == "anchorMin") {
      KAVRO_READ(anchorMin, r.vec2(v, k));
    } else if (k == "anchorMax") {
      KAVRO_READ(anchorMax, r.vec2(v, k));
    } else if (k == "pivot") {
      KAVRO_READ(pivot, r.vec2(v, k));
    } else if (k == "offsetMin") {
      KAVRO_READ(offsetMin, r.vec2(v, k));
    } else if (k == "offsetMax") {
      KAVRO_READ(offsetMax, r.vec2(v, k));
    } else if (k == "size") {
      KAVRO_READ(size, r.vec2(v, k));
    } else if (k == "pos") {
      KAVRO_READ(pos, r.vec2(v, k));
    } else if (k == "scale") {
      KAVRO_READ(scale, r.vec2(v, k));
    } else if (k == "margin") {
      KAVRO_READ(margin, r.insets(v, k));
    } else if (k == "active") {
      if (!v.isBool()) return r.err(k, "expected true or false");
      s.active = v.asBool();
    } else if (k == "alpha") {
      KAVRO_READ(alpha, r.number(v, k));
    } else if (k == "textStyle") {
      if (!v.isString()) return r.err(k, "expected a text style name");
      const auto* theme = r.scope.theme();
      const auto* style = theme ? theme->text(v.asStringView()) : nullptr;
      // An unknown style is an error only when there is a theme to look in; without one the member
      // is skipped.
      if (theme && !style) return r.err(k, "no theme text style \"" + v.asString() + "\"");
      if (style) s.font = *style;
    } else if (k == "fontSize") {
      KAVRO_READ(fontSize, r.number(v, k));
    } else if (k == "minSize") {
      KAVRO_READ(minSize, r.number(v, k));
    } else if (k == "align") {
      // A value that isn't a string becomes an empty view and ends in the error of the last
      // branch.
      const auto a = v.isString() ? v.asStringView() : std::string_view();
      if (a == "left")
        s.align = engine::ui::HAlign::Left;
      else if (a == "center")
        s.align = engine::ui::HAlign::Center;
      else if (a == "right")
        s.align = engine::ui::HAlign::Right;
      else
        return r.err(k, "expected left, center or right");
    } else if (k == "valign") {
      const auto a = v.isString() ? v.asStringView() : std::string_view();
      if (a == "top")
        s.valign = engine::ui::VAlign::Top;
      else if (a == "middle")
        s.valign = engine::ui::VAlign::Middle;
      else if (a == "bottom")
        s.valign = engine::ui::VAlign::Bottom;
      else
        return r.err(k, "expected top, middle or bottom");
    } else if (k == "radius") {
      KAVRO_READ(radius, r.number(v, k));
    } else if (k == "iconSize") {
      KAVRO_READ(iconSize, r.number(v, k));
    } else if (k == "preferredWidth") {
      KAVRO_READ(preferredWidth, r.number(v, k));
    } else if (k == "preferredHeight") {
      KAVRO_READ(preferredHeight, r.number(v, k));
    } else if (k == "spacing") {
      // One key serves both kinds of group: an array sets the grid's spacing per axis, a number
      // the spacing of a linear group. The form that doesn't match the widget's group has no
      // effect.
      if (v.isArray())
        KAVRO_READ(gridSpacing, r.vec2(v, k));
      else
        KAVRO_READ(spacing, r.number(v, k));
    } else if (k == "cellSize") {
      KAVRO_READ(cellSize, r.vec2(v, k));
    } else if (k == "count") {
      auto n = r.number(v, k);
      if (!n) return n.error();
      // The range is checked before the conversion to int, which drops a fraction: 3.7 becomes 3.
      if (*n < 1 || *n > 1000) return r.err(k, "expected 1 … 1000");
      s.count = static_cast<int>(*n);
    } else if (k == "padding") {
      KAVRO_READ(padding, r.insets(v, k));
    } else if (k == "childAlignment") {
      KAVRO_READ(childAlignment, r.vec2(v, k));
    } else {
      // Unknown names are rejected, so a misspelt member stops the load instead of being ignored.
      return r.err(k, "unknown member of an orientation shape");
    }
  }
#undef KAVRO_READ
  return s;
}

// What the widget is now, for every member `like` sets.
OrientationShape capture(const Widget& w, const OrientationShape& like) {
  OrientationShape s;
  // One geometry member is enough to capture anchors, pivot and both offsets together, since size,
  // position and margins all act on that same rectangle. The captured shape leaves size, pos and
  // margin unset, so applyShape restores the offsets directly.
  if (like.anchorMin || like.anchorMax || like.pivot || like.offsetMin || like.offsetMax ||
      like.size || like.pos || like.margin) {
    s.anchorMin = w.anchorMin;
    s.anchorMax = w.anchorMax;
    s.pivot = w.pivot;
    s.offsetMin = w.offsetMin;
    s.offsetMax = w.offsetMax;
  }
  if (like.active) s.active = w.activeSelf();
  if (like.scale) s.scale = w.scale;
  if (like.alpha) s.alpha = w.alpha;
  // applyShape may also write the preferred width and height when a size is set, so a size
  // captures them too.
  if (like.preferredWidth || like.size) s.preferredWidth = w.layout.preferredWidth;
  if (like.preferredHeight || like.size) s.preferredHeight = w.layout.preferredHeight;
  if (const auto* t = dynamic_cast<const engine::ui::Text*>(&w)) {
    // A portrait font size changes only part of the font, but the whole font is kept and put back.
    if (like.font || like.fontSize) s.font = t->font;
    if (like.minSize) s.minSize = t->minSize;
    if (like.align) s.align = t->align;
    if (like.valign) s.valign = t->valign;
  }
  if (const auto* i = dynamic_cast<const engine::ui::Image*>(&w); i && like.radius)
    s.radius = i->radius;
  if (const auto* i = dynamic_cast<const engine::ui::Icon*>(&w); i && like.iconSize)
    s.iconSize = i->size;
  if (const auto* g = w.layoutGroup()) {
    if (like.padding) s.padding = g->padding;
    if (like.childAlignment) s.childAlignment = g->childAlignment;
    if (const auto* lin = dynamic_cast<const engine::ui::LinearLayoutGroup*>(g);
        lin && like.spacing)
      s.spacing = lin->spacing;
    if (const auto* grid = dynamic_cast<const engine::ui::GridLayoutGroup*>(g)) {
      if (like.cellSize) s.cellSize = grid->cellSize;
      if (like.gridSpacing) s.gridSpacing = grid->spacing;
      if (like.count) s.count = grid->constraintCount;
    }
  }
  return s;
}

// Writes the set members of a shape to the widget, for either orientation. Members that don't suit
// the widget's type or layout group, such as an icon size on a text, are silently passed over.
void applyShape(Widget& w, const OrientationShape& s) {
  // Geometry in the layout files' order: anchors and pivot, size, position, margins, offsets.
  if (s.anchorMin) w.anchorMin = *s.anchorMin;
  if (s.anchorMax) w.anchorMax = *s.anchorMax;
  if (s.pivot) w.pivot = *s.pivot;
  if (s.size) {
    w.setSizeDelta(*s.size);
    // Equal anchors on an axis mean a fixed extent there, so a positive size is also what a layout
    // group should reserve. On a stretched axis the size is relative to the anchors, and the
    // preferred value stays as it was.
    if (w.anchorMin.x == w.anchorMax.x && s.size->x > 0) w.layout.preferredWidth = s.size->x;
    if (w.anchorMin.y == w.anchorMax.y && s.size->y > 0) w.layout.preferredHeight = s.size->y;
  }
  if (s.pos) w.setAnchoredPosition(*s.pos);
  if (s.margin) {
    // Margins apply only to an axis stretched between two anchors. The right and top ones are
    // negated because those offsets point inwards when negative: a right margin of 20 gives
    // offsetMax.x = -20.
    if (w.anchorMin.x != w.anchorMax.x)
      w.offsetMin.x = s.margin->left, w.offsetMax.x = -s.margin->right;
    if (w.anchorMin.y != w.anchorMax.y)
      w.offsetMin.y = s.margin->bottom, w.offsetMax.y = -s.margin->top;
  }
  // Offsets count only when nothing else placed the rectangle. Otherwise the zero offsets of an
  // anchor preset would undo the size, position or margins just written.
  if (s.offsetMin && !s.size && !s.pos && !s.margin) w.offsetMin = *s.offsetMin;
  if (s.offsetMax && !s.size && !s.pos && !s.margin) w.offsetMax = *s.offsetMax;
  // Comes after the size, so an explicit preferred width or height wins over the one derived from
  // it.
  if (s.preferredWidth) w.layout.preferredWidth = *s.preferredWidth;
  if (s.preferredHeight) w.layout.preferredHeight = *s.preferredHeight;
  if (s.active) w.setActive(*s.active);
  if (s.scale) w.scale = *s.scale;
  if (s.alpha) w.alpha = *s.alpha;
  if (auto* t = dynamic_cast<engine::ui::Text*>(&w)) {
    if (s.font) t->font = *s.font;
    // Must follow the font, so that a text style combined with a fontSize of 52 keeps the style
    // but is drawn at 52.
    if (s.fontSize) t->font.size = *s.fontSize;
    if (s.minSize) t->minSize = *s.minSize;
    if (s.align) t->align = *s.align;
    if (s.valign) t->valign = *s.valign;
  }
  if (auto* i = dynamic_cast<engine::ui::Image*>(&w); i && s.radius) i->radius = *s.radius;
  if (auto* i = dynamic_cast<engine::ui::Icon*>(&w); i && s.iconSize) i->size = *s.iconSize;
  if (auto* g = w.layoutGroup()) {
    if (s.padding) g->padding = *s.padding;
    if (s.childAlignment) g->childAlignment = *s.childAlignment;
    if (auto* lin = dynamic_cast<engine::ui::LinearLayoutGroup*>(g); lin && s.spacing)
      lin->spacing = *s.spacing;
    if (auto* grid = dynamic_cast<engine::ui::GridLayoutGroup*>(g)) {
      if (s.cellSize) grid->cellSize = *s.cellSize;
      if (s.gridSpacing) grid->spacing = *s.gridSpacing;
      if (s.count) grid->constraintCount = *s.count;
    }
  }
}

}  // namespace

void Orientation::takeLandscape() {
  // Has to run while the widget still has its landscape values; in portrait it would record the
  // portrait ones as landscape.
  landscape_ = capture(widget(), portrait);
}

void Orientation::apply(bool portraitNow) {
  const int want = portraitNow ? 1 : 0;
  // update() calls this every frame, so an unchanged orientation returns here and leaves alone
  // whatever other code has since set on the widget.
  if (want == applied_) return;
  if (applied_ == -1 && !portraitNow) {
    applied_ = 0;  // the file's own shape is the landscape one
    return;
  }
  // Reached on the first portrait frame and at each later turn. A widget that starts in portrait
  // gets its captured landscape values on the first turn back.
  applyShape(widget(), portraitNow ? portrait : landscape_);
  applied_ = want;
}

void Orientation::update(const engine::ui::FrameTime&) {
  if (const auto* c = canvas()) {
    const Vec2 size = c->size();
    // A square canvas counts as landscape. Without a canvas the shape stays as it is.
    apply(size.x < size.y);
  }
}

void registerOrientation(engine::ui::LayoutLoader& loader) {
  loader.registerComponent(
      "Orientation",
      [](Widget& w, const Node& node, const std::string& path, LoadScope& scope) -> Result<void> {
        Orientation& o = w.attach<Orientation>();
        for (auto [k, v] : node.members()) {
          if (k == "type") continue;
          if (k != "portrait") return scope.error(path + "." + std::string(k), "unknown member");
          // The path is extended so that an error names the exact member, ending for instance in
          // ".portrait.pos".
          auto shape = readShape(v, Reader{scope, path + ".portrait"});
          if (!shape) return shape.error();
          o.portrait = std::move(shape).value();
        }
        // Runs after the loop, once the portrait shape is known. With no "portrait" member it
        // captures nothing, and turning the canvas then changes nothing.
        o.takeLandscape();
        return {};
      });
}

}  // namespace kavro
