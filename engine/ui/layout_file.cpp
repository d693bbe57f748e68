// Layout files: reading nodes into widgets member by member, templates, tweens; file watching.
#include "engine/ui/layout_file.h"

#include <array>
#include <system_error>

#include "engine/ui/ui_file.h"
#include "engine/ui/widgets.h"

namespace engine::ui {

namespace {

using Templates = std::map<std::string, json::Node, std::less<>>;
// Bounds the recursion of make. It also ends a template whose children use that same template,
// which the check in make on a template's own "use" does not catch.
constexpr int kMaxDepth = 64;

// --- Value readers ---------------------------------------------------------------------------

struct Ctx {
  // A reference, not a copy. Where a Ctx is made from c.at(…), brace initialisation keeps that
  // temporary alive as long as the Ctx; a constructor taking the path would leave the reference
  // dangling.
  const std::string& path;
  LoadScope& scope;
  std::string at(std::string_view key) const { return path + "." + std::string(key); }
  // Puts the member's key behind the path, so a message names the exact place, such as
  // "root.children[2].size".
  Error err(std::string_view key, std::string_view what) const {
    return scope.error(at(key), what);
  }
};

// A string is the name of a number in the theme, so each member read through here accepts one.
// Without a theme a string is an error.
Result<float> number(const json::Node& v, std::string_view key, const Ctx& c) {
  if (v.isNumber()) return static_cast<float>(v.asDouble());
  if (v.isString() && c.scope.theme())
    if (auto n = c.scope.theme()->number(v.asStringView())) return *n;
  return c.err(key,
               v.isString() ? "no theme number \"" + v.asString() + "\"" : "expected a number");
}

Result<bool> boolean(const json::Node& v, std::string_view key, const Ctx& c) {
  if (!v.isBool()) return c.err(key, "expected true or false");
  return v.asBool();
}

Result<std::string> text(const json::Node& v, std::string_view key, const Ctx& c) {
  if (!v.isString()) return c.err(key, "expected a string");
  return v.asString();
}

// One plain number fills both axes: 8 gives {8, 8}. Inside the array each part goes through
// number(), so theme names work there but not as the single value.
Result<Vec2> vec2(const json::Node& v, std::string_view key, const Ctx& c) {
  if (v.isNumber()) {
    const float f = static_cast<float>(v.asDouble());
    return Vec2{f, f};
  }
  if (!v.isArray() || v.size() != 2) return c.err(key, "expected [x, y]");
  auto x = number(v.at(0), key, c);
  if (!x) return x.error();
  auto y = number(v.at(1), key, c);
  if (!y) return y.error();
  return Vec2{*x, *y};
}

// [top, right, bottom, left] as in CSS, one number for all four, or {"left": …, …}.
Result<Insets> insets(const json::Node& v, std::string_view key, const Ctx& c) {
  if (v.isNumber() || v.isString()) {
    auto n = number(v, key, c);
    if (!n) return n.error();
    return Insets{*n, *n, *n, *n};
  }
  if (v.isArray() && v.size() == 4) {
    std::array<float, 4> f{};
    for (std::size_t i = 0; i < 4; ++i) {
      auto n = number(v.at(i), key, c);
      if (!n) return n.error();
      f[i] = *n;
    }
    // From the CSS order to left, right, top, bottom: [1, 2, 3, 4] gives left 4, right 2, top 1
    // and bottom 3.
    return Insets{f[3], f[1], f[0], f[2]};
  }
  if (v.isArray() && v.size() == 2) {  // [vertical, horizontal]
    auto a = number(v.at(0), key, c);
    if (!a) return a.error();
    auto b = number(v.at(1), key, c);
    if (!b) return b.error();
    // [8, 16] gives 16 at the left and right and 8 at the top and bottom.
    return Insets{*b, *b, *a, *a};
  }
  return c.err(key, "expected a number, [vertical, horizontal] or [top, right, bottom, left]");
}

Result<ColorValue> color(const json::Node& v, std::string_view key, const Ctx& c) {
  if (!v.isString()) return c.err(key, "expected a colour name or \"#RRGGBB\"");
  const std::string s = v.asString();
  if (!s.empty() && s.front() == '#') {
    if (auto col = Color::fromHex(s)) return ColorValue(*col);
    return c.err(key, "not a colour: " + s);
  }
  if (const Theme* t = c.scope.theme()) {
    // Keeps the name beside the colour found now, so that applying a theme later can look it up
    // again.
    if (auto col = t->color(s)) return ColorValue::themed(s, *col);
    return c.err(key, "no theme colour \"" + s + "\"");
  }
  // Without a theme the name can't be checked; it is kept for a theme applied later.
  return ColorValue::themed(s);
}

// Alignment of a group's children: the anchor names' corners and sides.
Result<Vec2> alignment(const json::Node& v, std::string_view key, const Ctx& c) {
  // Only presets whose two anchors coincide name a point: "top-left" gives {0, 1}. A stretch
  // preset falls through to vec2, which reports it as an error.
  if (v.isString())
    if (const AnchorPreset* a = anchorPreset(v.asStringView()); a && a->min == a->max)
      return a->min;
  return vec2(v, key, c);
}

// Maps a string to an enum value through the given table. A value of another type and an unknown
// name end in the same error, which lists the allowed names.
template <class E>
Result<E> oneOf(const json::Node& v, std::string_view key, const Ctx& c,
                std::initializer_list<std::pair<std::string_view, E>> names) {
  if (v.isString())
    for (const auto& [n, e] : names)
      if (v.asStringView() == n) return e;
  std::string list;
  for (const auto& [n, e] : names) list += (list.empty() ? "" : ", ") + std::string(n);
  return c.err(key, "expected one of " + list);
}

// --- Members by widget kind ------------------------------------------------------------------

#define KAVRO_TRY_SET(target, expr) \
  do {                              \
    auto r_ = (expr);               \
    if (!r_) return r_.error();     \
    target = *r_;                   \
  } while (0)

Result<Read> layoutMembers(Widget& w, const json::Node& v, const Ctx& c) {
  if (!v.isObject()) return c.err("layout", "expected an object");
  for (auto [k, n] : v.members()) {
    const Ctx cc{c.at("layout"), c.scope};
    if (k == "ignore") {
      KAVRO_TRY_SET(w.layout.ignoreLayout, boolean(n, k, cc));
      continue;
    }
    // Picks the field by name so that the number is read in one place; null means that the key is
    // not a layout member.
    float* slot = k == "minWidth"          ? &w.layout.minWidth
                  : k == "minHeight"       ? &w.layout.minHeight
                  : k == "preferredWidth"  ? &w.layout.preferredWidth
                  : k == "preferredHeight" ? &w.layout.preferredHeight
                  : k == "flexibleWidth"   ? &w.layout.flexibleWidth
                  : k == "flexibleHeight"  ? &w.layout.flexibleHeight
                                           : nullptr;
    if (!slot) return cc.err(k, "unknown layout member");
    KAVRO_TRY_SET(*slot, number(n, k, cc));
  }
  return Read::Mine;
}

// Replaces or reuses the widget's layout group and then fills it from the object. An unknown key
// is an error here, not NotMine, since no other reader gets to see these members.
Result<Read> groupMembers(Widget& w, const json::Node& v, const Ctx& c) {
  if (!v.isObject()) return c.err("layoutGroup", "expected an object");
  const Ctx g{c.at("layoutGroup"), c.scope};
  // Read ahead of the loop because it decides which group exists and what the other members mean,
  // wherever it stands in the object.
  auto type = v.member("type");
  if (!type) return g.err("type", "missing: vertical, horizontal or grid");
  std::string t;
  KAVRO_TRY_SET(t, text(*type, "type", g));
  // `group` is set in each valid case, and beside it exactly one of `linear` and `grid`. The null
  // one switches off its branches in the loop, so "spacing" is one number for a linear group and a
  // pair for a grid.
  LayoutGroup* group = nullptr;
  LinearLayoutGroup* linear = nullptr;
  GridLayoutGroup* grid = nullptr;
  if (t == "vertical")
    group = linear = &w.setLayoutGroup<VerticalLayoutGroup>();
  else if (t == "horizontal")
    group = linear = &w.setLayoutGroup<HorizontalLayoutGroup>();
  else if (t == "grid")
    // A GridLayout keeps its own group (it points at it): the file sets that one up.
    group = grid = dynamic_cast<GridLayoutGroup*>(w.layoutGroup())
                       ? static_cast<GridLayoutGroup*>(w.layoutGroup())
                       : &w.setLayoutGroup<GridLayoutGroup>();
  else
    return g.err("type", "expected vertical, horizontal or grid");
  for (auto [k, n] : v.members()) {
    if (k == "type") continue;
    if (k == "padding") {
      KAVRO_TRY_SET(group->padding, insets(n, k, g));
    } else if (k == "align") {
      KAVRO_TRY_SET(group->childAlignment, alignment(n, k, g));
    } else if (linear && k == "spacing") {
      KAVRO_TRY_SET(linear->spacing, number(n, k, g));
    } else if (linear && (k == "controlWidth" || k == "controlHeight" || k == "expandWidth" ||
                          k == "expandHeight" || k == "reverse")) {
      bool* b = k == "controlWidth"    ? &linear->controlWidth
                : k == "controlHeight" ? &linear->controlHeight
                : k == "expandWidth"   ? &linear->expandWidth
                : k == "expandHeight"  ? &linear->expandHeight
                                       : &linear->reverse;
      KAVRO_TRY_SET(*b, boolean(n, k, g));
    } else if (grid && k == "spacing") {
      KAVRO_TRY_SET(grid->spacing, vec2(n, k, g));
    } else if (grid && k == "cellSize") {
      KAVRO_TRY_SET(grid->cellSize, vec2(n, k, g));
    } else if (grid && k == "constraint") {
      using C = GridLayoutGroup::Constraint;
      KAVRO_TRY_SET(grid->constraint, oneOf<C>(n, k, g,
                                               {{"flexible", C::Flexible},
                                                {"columns", C::FixedColumnCount},
                                                {"rows", C::FixedRowCount}}));
    } else if (grid && k == "count") {
      float f = 0;
      KAVRO_TRY_SET(f, number(n, k, g));
      // Checked before the cast, which drops fractions: 2.5 columns become 2.
      if (f < 1 || f > 1000) return g.err(k, "expected 1 … 1000");
      grid->constraintCount = static_cast<int>(f);
    } else {
      return g.err(k, "unknown group member");
    }
  }
  return Read::Mine;
}

// Members that widgets of all kinds share. NotMine tells applyMembers to try the readers for the
// widget's own kind; an error stops the load.
Result<Read> widgetMember(Widget& w, std::string_view k, const json::Node& v, const Ctx& c) {
  if (k == "name") {
    std::string s;
    KAVRO_TRY_SET(s, text(v, k, c));
    w.setName(std::move(s));
  } else if (k == "active") {
    bool on = true;
    KAVRO_TRY_SET(on, boolean(v, k, c));
    w.setActive(on);
  } else if (k == "tabIndex") {
    float f = 0;
    KAVRO_TRY_SET(f, number(v, k, c));
    // The fraction is dropped, so 1.9 becomes 1.
    w.tabIndex = static_cast<int>(f);
  } else if (k == "focusScope") {
    KAVRO_TRY_SET(w.focusScope, boolean(v, k, c));
  } else if (k == "clip") {
    KAVRO_TRY_SET(w.clipChildren, boolean(v, k, c));
  } else if (k == "raycast") {
    KAVRO_TRY_SET(w.raycastTarget, boolean(v, k, c));
  } else if (k == "alpha") {
    KAVRO_TRY_SET(w.alpha, number(v, k, c));
  } else if (k == "scale") {
    KAVRO_TRY_SET(w.scale, vec2(v, k, c));
  } else if (k == "translation") {
    KAVRO_TRY_SET(w.translation, vec2(v, k, c));
  } else if (k == "layout") {
    return layoutMembers(w, v, c);
  } else if (k == "layoutGroup") {
    return groupMembers(w, v, c);
  } else if (k == "sizeToContent") {
    std::string s;
    KAVRO_TRY_SET(s, text(v, k, c));
    if (s != "width" && s != "height" && s != "both")
      return c.err(k, "expected width, height or both");
    // Each axis is switched off only by the other one's name: "width" leaves fitHeight at None,
    // and "both" turns the two on.
    w.fitWidth = s != "height" ? Fit::Preferred : Fit::None;
    w.fitHeight = s != "width" ? Fit::Preferred : Fit::None;
  } else if (k == "toggleGroup") {
    auto& g = w.attach<ToggleGroup>();
    if (v.isObject()) {
      for (auto [gk, gv] : v.members()) {
        // The error path is put together by hand because the key lies one level below k.
        if (gk != "allowSwitchOff")
          return c.err(std::string(k) + "." + std::string(gk), "unknown member");
        KAVRO_TRY_SET(g.allowSwitchOff, boolean(gv, gk, c));
      }
    } else if (!v.isBool()) {
      return c.err(k, "expected true or {\"allowSwitchOff\": …}");
    }
  } else {
    return Read::NotMine;
  }
  return Read::Mine;
}

Result<Read> imageMember(Image& w, std::string_view k, const json::Node& v, const Ctx& c,
                         const LayoutLoader& loader) {
  if (k == "color") {
    KAVRO_TRY_SET(w.color, color(v, k, c));
  } else if (k == "sprite") {
    KAVRO_TRY_SET(w.sprite, text(v, k, c));
    // The hook is optional. Without it, or when it gives no size, spriteSize keeps its value.
    if (loader.pictureSize)
      if (auto size = loader.pictureSize(w.sprite)) w.spriteSize = *size;
  } else if (k == "renderTexture") {
    float f = 0;
    KAVRO_TRY_SET(f, number(v, k, c));
    // Negative numbers are raised to 0 first, as converting a negative float to an unsigned type
    // is undefined.
    w.renderTexture = static_cast<std::uint32_t>(std::max(0.0f, f));
  } else if (k == "gradientTo") {
    KAVRO_TRY_SET(w.gradientTo, color(v, k, c));
    // Naming the second colour is what turns the gradient on; there is no separate member for it
    // here.
    w.gradient = true;
  } else if (k == "gradientAngle") {
    KAVRO_TRY_SET(w.gradientAngle, number(v, k, c));
  } else if (k == "radius") {
    KAVRO_TRY_SET(w.radius, number(v, k, c));
  } else if (k == "border") {
    KAVRO_TRY_SET(w.borderWidth, number(v, k, c));
  } else if (k == "borderColor") {
    KAVRO_TRY_SET(w.borderColor, color(v, k, c));
  } else if (k == "shadow") {
    std::string s;
    KAVRO_TRY_SET(s, text(v, k, c));
    // Shadows exist only in a theme, so without one each name is an error. The layers are copied,
    // and later changes to the theme's shadow don't reach this image.
    const auto* layers = c.scope.theme() ? c.scope.theme()->shadow(s) : nullptr;
    if (!layers) return c.err(k, "no theme shadow \"" + s + "\"");
    w.shadows = *layers;
  } else if (k == "imageFit") {
    KAVRO_TRY_SET(w.fit, oneOf<ImageFit>(v, k, c,
                                         {{"stretch", ImageFit::Stretch},
                                          {"contain", ImageFit::Contain},
                                          {"cover", ImageFit::Cover}}));
  } else if (k == "fill") {
    if (!v.isObject()) return c.err(k, "expected an object");
    // The members inside report paths such as "root.fill.amount".
    const Ctx f{c.at(k), c.scope};
    for (auto [fk, fv] : v.members()) {
      if (fk == "method")
        KAVRO_TRY_SET(w.fillMethod, oneOf<FillMethod>(fv, fk, f,
                                                      {{"none", FillMethod::None},
                                                       {"horizontal", FillMethod::Horizontal},
                                                       {"vertical", FillMethod::Vertical},
                                                       {"radial", FillMethod::Radial}}));
      else if (fk == "amount")
        KAVRO_TRY_SET(w.fillAmount, number(fv, fk, f));
      else if (fk == "start")
        KAVRO_TRY_SET(w.fillStartDegrees, number(fv, fk, f));
      else if (fk == "clockwise")
        KAVRO_TRY_SET(w.fillClockwise, boolean(fv, fk, f));
      else
        return f.err(fk, "unknown fill member");
    }
  } else {
    return Read::NotMine;
  }
  return Read::Mine;
}

Result<HAlign> hAlign(const json::Node& v, std::string_view k, const Ctx& c) {
  return oneOf<HAlign>(
      v, k, c, {{"left", HAlign::Left}, {"center", HAlign::Center}, {"right", HAlign::Right}});
}
Result<VAlign> vAlign(const json::Node& v, std::string_view k, const Ctx& c) {
  return oneOf<VAlign>(
      v, k, c, {{"top", VAlign::Top}, {"middle", VAlign::Middle}, {"bottom", VAlign::Bottom}});
}

// Reads the members of Text and also those of TextEffect, which the dynamic_cast further down
// recognises.
Result<Read> textMember(Text& w, std::string_view k, const json::Node& v, const Ctx& c,
                        const LayoutLoader& loader) {
  if (k == "text") {
    KAVRO_TRY_SET(w.text, text(v, k, c));
  } else if (k == "term") {
    std::string term;
    KAVRO_TRY_SET(term, text(v, k, c));
    // Without a translator the term itself is shown, so a layout can be loaded with no language
    // data.
    w.text = loader.translate ? loader.translate(term) : term;
  } else if (k == "textStyle") {
    KAVRO_TRY_SET(w.textStyle, text(v, k, c));
    if (const Theme* t = c.scope.theme()) {
      const TextStyle* ts = t->text(w.textStyle);
      if (!ts) return c.err(k, "no theme text style \"" + w.textStyle + "\"");
      // Replaces the whole font, size and upper included, so "fontSize" and "upper" adjust a style
      // only when they are read after it.
      w.font = *ts;
    }
  } else if (k == "fontSize") {
    KAVRO_TRY_SET(w.font.size, number(v, k, c));
  } else if (k == "color") {
    KAVRO_TRY_SET(w.color, color(v, k, c));
  } else if (k == "align") {
    KAVRO_TRY_SET(w.align, hAlign(v, k, c));
  } else if (k == "valign") {
    KAVRO_TRY_SET(w.valign, vAlign(v, k, c));
  } else if (k == "wrap") {
    KAVRO_TRY_SET(w.wrap, boolean(v, k, c));
  } else if (k == "rich") {
    KAVRO_TRY_SET(w.rich, boolean(v, k, c));
  } else if (k == "upper") {
    KAVRO_TRY_SET(w.font.upper, boolean(v, k, c));
  } else if (k == "minSize") {
    KAVRO_TRY_SET(w.minSize, number(v, k, c));
  } else if (k == "ellipsis") {
    KAVRO_TRY_SET(w.ellipsis, boolean(v, k, c));
  } else if (k == "maxLines") {
    float f = 0;
    KAVRO_TRY_SET(f, number(v, k, c));
    w.maxLines = static_cast<int>(f);
  } else if (k == "language") {
    KAVRO_TRY_SET(w.language, text(v, k, c));
  } else if (auto* fx = dynamic_cast<TextEffect*>(&w); fx && k == "showFor") {
    // fx is declared in the condition above and stays in scope for the rest of the chain, so the
    // branch for "items" can use it too.
    KAVRO_TRY_SET(fx->showFor, number(v, k, c));
  } else if (fx && k == "items") {
    if (!v.isArray()) return c.err(k, "expected an array of texts");
    // The list replaces an earlier one, such as a template's, instead of adding to it.
    fx->items.clear();
    for (std::size_t i = 0; i < v.size(); ++i) {
      std::string s;
      KAVRO_TRY_SET(s, text(v.at(i), k, c));
      fx->items.push_back(std::move(s));
    }
    // An empty array still gets one empty text, so that front() below has something to return.
    if (fx->items.empty()) fx->items.emplace_back();
    // Until it plays it shows its first text.
    if (fx->text.empty()) fx->text = fx->items.front();
  } else {
    return Read::NotMine;
  }
  return Read::Mine;
}

// "iconSize" sets the icon's own size; the plain "size" is geometry and doesn't get here.
Result<Read> iconMember(Icon& w, std::string_view k, const json::Node& v, const Ctx& c) {
  if (k == "icon")
    KAVRO_TRY_SET(w.icon, text(v, k, c));
  else if (k == "color")
    KAVRO_TRY_SET(w.color, color(v, k, c));
  else if (k == "iconSize")
    KAVRO_TRY_SET(w.size, number(v, k, c));
  else
    return Read::NotMine;
  return Read::Mine;
}

// First the members of all selectables, then those of the concrete control. NotMine lets
// applyMembers go on to the scroll view and image readers, so a button still takes "radius" or
// "color".
Result<Read> controlMember(Selectable& w, std::string_view k, const json::Node& v, const Ctx& c,
                           const LayoutLoader& loader) {
  if (k == "interactable") {
    KAVRO_TRY_SET(w.interactable, boolean(v, k, c));
    return Read::Mine;
  }
  if (k == "pressedScale") {
    KAVRO_TRY_SET(w.pressedScale, number(v, k, c));
    return Read::Mine;
  }
  if (k == "pinnedState") {
    using S = engine::ui::SelectState;
    // The extra parentheses make the call one macro argument, whatever commas it holds.
    KAVRO_TRY_SET(w.pinnedState, (oneOf<S>(v, k, c,
                                           {{"normal", S::Normal},
                                            {"hover", S::Hover},
                                            {"pressed", S::Pressed},
                                            {"disabled", S::Disabled}})));
    return Read::Mine;
  }
  if (k == "pinnedFocus") {
    KAVRO_TRY_SET(w.pinnedFocus, boolean(v, k, c));
    return Read::Mine;
  }
  // This branch returns for each key once the widget is a Toggle, so keys meant for all
  // selectables must be handled above it.
  if (auto* t = dynamic_cast<Toggle*>(&w)) {
    if (k == "isOn") {
      bool on = false;
      KAVRO_TRY_SET(on, boolean(v, k, c));
      t->setIsOn(on, false);
    } else if (k == "look") {
      KAVRO_TRY_SET(t->lookKind, oneOf<Toggle::Look>(v, k, c,
                                                     {{"switch", Toggle::Look::Switch},
                                                      {"segment", Toggle::Look::Segment},
                                                      {"check", Toggle::Look::Check}}));
    } else if (k == "transition") {
      KAVRO_TRY_SET(t->transition, oneOf<Toggle::Transition>(v, k, c,
                                                             {{"fade", Toggle::Transition::Fade},
                                                              {"none", Toggle::Transition::None}}));
    } else if (k == "group") {
      std::string name;
      KAVRO_TRY_SET(name, text(v, k, c));
      // A copy for the callback: the path that c refers to is gone by the time it runs.
      const std::string path = c.at(k);
      LoadScope& scope = c.scope;
      // A WidgetRef instead of a plain pointer, so the callback can ask for the widget again when
      // it runs and do nothing if there is none.
      WidgetRef ref = t->ref();
      // The group's owner may stand later in the file, so the name is looked up once the whole
      // tree exists. The callback holds the scope by reference, so the scope must live until
      // later_ has run, as it does in parse and build.
      scope.later([ref, name, path, &scope](Widget& root) -> Result<void> {
        auto owner = scope.widget(root, name, path);
        if (!owner) return owner.error();
        // The named widget must carry a ToggleGroup already; its own "toggleGroup" member attached
        // one while the tree was being read.
        auto* g = (*owner)->get<ToggleGroup>();
        if (!g) return scope.error(path, "\"" + name + "\" has no toggle group");
        if (auto* toggle = dynamic_cast<Toggle*>(ref.get())) toggle->setGroup(g);
        return {};
      });
    } else {
      return Read::NotMine;
    }
    return Read::Mine;
  }
  if (auto* s = dynamic_cast<Slider*>(&w)) {
    if (k == "min") {
      KAVRO_TRY_SET(s->minValue, number(v, k, c));
    } else if (k == "max") {
      KAVRO_TRY_SET(s->maxValue, number(v, k, c));
    } else if (k == "value") {
      float f = 0;
      KAVRO_TRY_SET(f, number(v, k, c));
      // After min and max whatever order the members come in.
      WidgetRef ref = s->ref();
      // f is captured by value; the callback runs after the whole tree has been read, when both
      // limits are final.
      c.scope.later([ref, f](Widget&) -> Result<void> {
        if (auto* sl = dynamic_cast<Slider*>(ref.get())) sl->setValue(f, false);
        return {};
      });
    } else if (k == "wholeNumbers") {
      KAVRO_TRY_SET(s->wholeNumbers, boolean(v, k, c));
    } else if (k == "knob") {
      KAVRO_TRY_SET(s->showKnob, boolean(v, k, c));
    } else if (k == "trackColor") {
      KAVRO_TRY_SET(s->trackColor, color(v, k, c));
    } else if (k == "fillColor") {
      KAVRO_TRY_SET(s->fillColor, color(v, k, c));
    } else if (k == "knobColor") {
      KAVRO_TRY_SET(s->knobColor, color(v, k, c));
    } else if (k == "thickness") {
      KAVRO_TRY_SET(s->trackThickness, number(v, k, c));
    } else {
      return Read::NotMine;
    }
    return Read::Mine;
  }
  if (auto* f = dynamic_cast<InputField*>(&w)) {
    using T = InputField::ContentType;
    if (k == "contentType") {
      KAVRO_TRY_SET(f->contentType, oneOf<T>(v, k, c,
                                             {{"standard", T::Standard},
                                              {"email", T::Email},
                                              {"integer", T::Integer},
                                              {"decimal", T::Decimal},
                                              {"name", T::Name},
                                              {"password", T::Password},
                                              {"pin", T::Pin}}));
    } else if (k == "maxLength") {
      float n = 0;
      KAVRO_TRY_SET(n, number(v, k, c));
      // A negative length becomes 0, which means no limit.
      f->maxLength = static_cast<int>(std::max(0.0f, n));
    } else if (k == "placeholder") {
      KAVRO_TRY_SET(f->placeholder, text(v, k, c));
    } else if (k == "placeholderTerm") {
      std::string term;
      KAVRO_TRY_SET(term, text(v, k, c));
      // The translation is made once, at load time; the term isn't kept.
      f->placeholder = loader.translate ? loader.translate(term) : term;
    } else if (k == "text") {
      std::string s;
      KAVRO_TRY_SET(s, text(v, k, c));
      f->setText(s, false);
    } else if (k == "textStyle") {
      KAVRO_TRY_SET(f->textStyle, text(v, k, c));
      // An unknown style keeps the present font and is no error here, unlike in textMember.
      if (const Theme* t = c.scope.theme())
        if (const TextStyle* ts = t->text(f->textStyle)) f->font = *ts;
    } else if (k == "textColor") {
      KAVRO_TRY_SET(f->textColor, color(v, k, c));
    } else if (k == "readOnly") {
      KAVRO_TRY_SET(f->readOnly, boolean(v, k, c));
    } else {
      return Read::NotMine;
    }
    return Read::Mine;
  }
  if (auto* b = dynamic_cast<Button*>(&w)) {
    // Buttons add just these two members; other keys leave the block and end in the NotMine below.
    if (k == "working") {
      KAVRO_TRY_SET(b->working, boolean(v, k, c));
      return Read::Mine;
    }
    if (k == "workingTerm") {
      std::string term;
      KAVRO_TRY_SET(term, text(v, k, c));
      b->workingLabel = loader.translate ? loader.translate(term) : term;
      return Read::Mine;
    }
  }
  return Read::NotMine;
}

// Serves SnapList too, which is recognised by a cast at the end of the chain.
Result<Read> scrollMember(ScrollView& w, std::string_view k, const json::Node& v, const Ctx& c) {
  if (k == "horizontal") {
    KAVRO_TRY_SET(w.horizontal, boolean(v, k, c));
  } else if (k == "vertical") {
    KAVRO_TRY_SET(w.vertical, boolean(v, k, c));
  } else if (k == "movement") {
    using M = ScrollView::Movement;
    KAVRO_TRY_SET(w.movement, oneOf<M>(v, k, c,
                                       {{"elastic", M::Elastic},
                                        {"clamped", M::Clamped},
                                        {"unrestricted", M::Unrestricted}}));
  } else if (k == "inertia") {
    KAVRO_TRY_SET(w.inertia, boolean(v, k, c));
  } else if (k == "elasticity") {
    KAVRO_TRY_SET(w.elasticity, number(v, k, c));
  } else if (k == "deceleration") {
    KAVRO_TRY_SET(w.decelerationRate, number(v, k, c));
  } else if (k == "wheelStep") {
    KAVRO_TRY_SET(w.wheelStep, number(v, k, c));
  } else if (k == "content") {
    std::string name;
    KAVRO_TRY_SET(name, text(v, k, c));
    // Built now for the error message, since c no longer exists when the callback runs.
    const std::string path = c.at(k);
    LoadScope& scope = c.scope;
    WidgetRef ref = w.ref();
    // Deferred because the content is usually a child, and children are made after their parent's
    // members have been read. The name is looked up in the whole tree, not just below this view.
    scope.later([ref, name, path, &scope](Widget& root) -> Result<void> {
      auto content = scope.widget(root, name, path);
      if (!content) return content.error();
      if (auto* sv = dynamic_cast<ScrollView*>(ref.get())) sv->setContent(*content);
      return {};
    });
  } else if (auto* s = dynamic_cast<SnapList*>(&w); s && k == "snapSeconds") {
    KAVRO_TRY_SET(s->snapSeconds, number(v, k, c));
  } else {
    return Read::NotMine;
  }
  return Read::Mine;
}

// The last reader that applyMembers tries; NotMine from here becomes the "unknown member" error.
Result<Read> otherMember(Widget& w, std::string_view k, const json::Node& v, const Ctx& c) {
  if (auto* d = dynamic_cast<PageDots*>(&w)) {
    float f = 0;
    // The two integer members share one read; the conditional below picks the field to assign.
    if (k == "count" || k == "current") {
      KAVRO_TRY_SET(f, number(v, k, c));
      (k == "count" ? d->count : d->current) = static_cast<int>(f);
    } else if (k == "dot") {
      KAVRO_TRY_SET(d->dot, number(v, k, c));
    } else if (k == "activeWidth") {
      KAVRO_TRY_SET(d->activeWidth, number(v, k, c));
    } else if (k == "gap") {
      KAVRO_TRY_SET(d->gap, number(v, k, c));
    } else if (k == "onColor") {
      KAVRO_TRY_SET(d->onColor, color(v, k, c));
    } else if (k == "offColor") {
      KAVRO_TRY_SET(d->offColor, color(v, k, c));
    } else {
      return Read::NotMine;
    }
    return Read::Mine;
  }
  if (auto* r = dynamic_cast<ReorderList*>(&w); r && k == "holdSeconds") {
    KAVRO_TRY_SET(r->holdSeconds, number(v, k, c));
    return Read::Mine;
  }
  return Read::NotMine;
}

// The order matters: geometry() walks this list, not the file. applyMembers uses it as well,
// through isGeometry, to keep these keys away from the member readers, so a new geometry key must
// be added both here and to the chain in geometry().
constexpr std::string_view kGeometry[] = {"anchor", "anchorMin", "anchorMax", "pivot",    "size",
                                          "pos",    "margin",    "offsetMin", "offsetMax"};
bool isGeometry(std::string_view k) {
  for (auto g : kGeometry)
    if (g == k) return true;
  return false;
}

// Geometry in a fixed order whatever order the file lists it in: anchors and pivot, then the
// size, the position, the margins, plain offsets last.
Result<void> geometry(Widget& w, const json::Node& node, const Ctx& c) {
  // Looks each key up in the node, so keys that are absent leave the widget as it was, for
  // instance as a template set it.
  for (auto g : kGeometry) {
    auto v = node.member(g);
    if (!v) continue;
    if (g == "anchor") {
      std::string name;
      KAVRO_TRY_SET(name, text(*v, g, c));
      const AnchorPreset* a = anchorPreset(name);
      if (!a) return c.err(g, "unknown anchor \"" + name + "\"");
      // A preset sets anchors, pivot and zero offsets together. The keys after it can still change
      // one part: "anchor": "top" with a "pivot" of its own keeps the preset's anchors.
      w.setAnchors(a->min, a->max);
      w.pivot = a->pivot;
      w.setOffsets({}, {});
    } else if (g == "anchorMin") {
      KAVRO_TRY_SET(w.anchorMin, vec2(*v, g, c));
    } else if (g == "anchorMax") {
      KAVRO_TRY_SET(w.anchorMax, vec2(*v, g, c));
    } else if (g == "pivot") {
      KAVRO_TRY_SET(w.pivot, vec2(*v, g, c));
    } else if (g == "size") {
      Vec2 s;
      KAVRO_TRY_SET(s, vec2(*v, g, c));
      // Needs the final anchors and pivot, hence its place after them in the list.
      w.setSizeDelta(s);
      // In a parent's layout group the size is what the child asks for.
      if (w.layout.preferredWidth < 0 && s.x > 0) w.layout.preferredWidth = s.x;
      // Below 0 counts as unset, so a preferred size given under "layout" wins over "size";
      // applyMembers reads that before the geometry. A zero size asks for nothing.
      if (w.layout.preferredHeight < 0 && s.y > 0) w.layout.preferredHeight = s.y;
    } else if (g == "pos") {
      Vec2 p;
      KAVRO_TRY_SET(p, vec2(*v, g, c));
      w.setAnchoredPosition(p);
    } else if (g == "margin") {
      Insets m;
      KAVRO_TRY_SET(m, insets(*v, g, c));
      // Margins act only on an axis whose anchors are apart. With "stretch", [10, 20, 30, 40]
      // gives offsetMin {40, 30} and offsetMax {-20, -10}: y points up, and the far edges move
      // inwards by negative offsets.
      if (w.anchorMin.x != w.anchorMax.x) w.offsetMin.x = m.left, w.offsetMax.x = -m.right;
      if (w.anchorMin.y != w.anchorMax.y) w.offsetMin.y = m.bottom, w.offsetMax.y = -m.top;
    } else if (g == "offsetMin") {
      // Assigned as given, so plain offsets replace what "size", "pos" or "margin" worked out for
      // this corner.
      KAVRO_TRY_SET(w.offsetMin, vec2(*v, g, c));
    } else if (g == "offsetMax") {
      KAVRO_TRY_SET(w.offsetMax, vec2(*v, g, c));
    }
  }
  return {};
}

// Makes a widget of a built-in type with its default values. The names are case-sensitive, and a
// new built-in type needs a line here to be usable in files.
std::unique_ptr<Widget> makeEngineWidget(std::string_view type) {
  if (type == "Widget") return std::make_unique<Widget>();
  if (type == "Image") return std::make_unique<Image>();
  if (type == "Text") return std::make_unique<Text>();
  if (type == "Icon") return std::make_unique<Icon>();
  if (type == "TextEffect") return std::make_unique<TextEffect>();
  if (type == "Button") return std::make_unique<Button>();
  if (type == "Toggle") return std::make_unique<Toggle>();
  if (type == "Slider") return std::make_unique<Slider>();
  if (type == "InputField") return std::make_unique<InputField>();
  if (type == "ScrollView") return std::make_unique<ScrollView>();
  if (type == "SnapList") return std::make_unique<SnapList>();
  if (type == "ReorderList") return std::make_unique<ReorderList>();
  if (type == "PageDots") return std::make_unique<PageDots>();
  if (type == "GridLayout") return std::make_unique<GridLayout>();
  // Not an error yet: make() then looks among the registered types.
  return nullptr;
}

// The widget first, then its children, down the whole tree. It runs after the deferred callbacks,
// when nothing in the tree changes any more.
void applyThemeTree(Widget& w, const Theme& t) {
  w.applyTheme(t);
  for (const auto& c : w.children()) applyThemeTree(*c, t);
}

}  // namespace

// --- LoadScope ---------------------------------------------------------------------------------

Error LoadScope::error(std::string_view path, std::string_view what) const {
  // The messages read "file: path: what", so that a broken member can be found without a debugger.
  return fail(file_ + ": " + std::string(path) + ": " + std::string(what));
}

// Checks the root itself before searching below it. In build the root is the new subtree, so names
// there don't reach the rest of the panel.
Result<Widget*> LoadScope::widget(Widget& root, std::string_view name,
                                  std::string_view path) const {
  if (root.name() == name) return &root;
  if (Widget* w = root.find(name)) return w;
  return error(path, "no widget named \"" + std::string(name) + "\"");
}

// --- LayoutLoader ------------------------------------------------------------------------------

LayoutLoader::LayoutLoader() = default;

void LayoutLoader::registerWidget(std::string type, std::function<std::unique_ptr<Widget>()> make,
                                  MemberReader read) {
  // Registering a type again replaces it. For a built-in name `make` isn't called, since
  // makeEngineWidget is asked first, but `read` is still used and can add members to that type.
  widgets_[std::move(type)] = {std::move(make), std::move(read)};
}

void LayoutLoader::registerComponent(std::string type, ComponentReader attach) {
  // The reader gets the widget with its members, geometry and children in place; see the end of
  // applyMembers.
  components_[std::move(type)] = std::move(attach);
}

Result<std::unique_ptr<Panel>> LayoutLoader::load(const std::filesystem::path& file) const {
  auto text = readUiFile(file);
  if (!text) return text.error();
  // Messages carry the bare file name, not the directory.
  return parse(*text, file.filename().string());
}

// Builds in stages that depend on each other: templates, the widget tree, the deferred lookups by
// name, the theme, then the tweens. An error at any stage returns at once and the unfinished panel
// is destroyed with all it owns, so callers get a complete panel or none.
Result<std::unique_ptr<Panel>> LayoutLoader::parse(std::string_view jsonText,
                                                   std::string_view fileName) const {
  auto doc = json::Document::parse(jsonText);
  if (!doc) return fail(std::string(fileName) + ": " + doc.message());
  auto panel = std::unique_ptr<Panel>(new Panel());
  // instantiate goes back to this loader, so the loader must outlive the panels whose templates
  // are still to be used.
  panel->loader_ = this;
  panel->file_ = std::string(fileName);
  // The panel owns the document because templates_ keeps nodes of it, which instantiate reads long
  // after parse has returned.
  panel->doc_ = std::make_shared<json::Document>(std::move(doc.value()));
  const json::Node top = panel->doc_->root();
  LoadScope scope;
  scope.file_ = panel->file_;
  scope.theme_ = theme;
  if (!top.isObject()) return scope.error("value", "expected an object");
  // Unknown members are refused at the top level as well, so a misspelt "templates" doesn't pass
  // unnoticed.
  for (auto [k, v] : top.members())
    if (k != "root" && k != "templates" && k != "tweens" && k != "panel")
      return scope.error(k, "unknown member (root, templates, tweens)");
  if (auto t = top.member("templates")) {
    if (!t->isObject()) return scope.error("templates", "expected an object of nodes");
    for (auto [name, node] : t->members()) {
      // Only the outer shape is checked here. Members of a template are read when it is used, so a
      // mistake in one that isn't used doesn't stop the load.
      if (!node.isObject()) return scope.error("templates." + std::string(name), "expected a node");
      panel->templates_.emplace(std::string(name), node);
    }
  }
  auto rootNode = top.member("root");
  if (!rootNode) return scope.error("root", "missing");
  auto root = make(*rootNode, "root", scope, panel->templates_, 0);
  if (!root) return root.error();
  // The tree is complete now, so each name can be found wherever its widget stands in the file.
  for (auto& fn : scope.later_) {
    auto r = fn(**root);
    if (!r) return r.error();
  }
  if (theme) applyThemeTree(**root, *theme);

  // After the tree, since targets are looked up by name at once and kept as references to the
  // widgets.
  if (auto tweens = top.member("tweens")) {
    if (!tweens->isObject()) return scope.error("tweens", "expected an object of ids");
    for (auto [id, def] : tweens->members()) {
      const std::string tp = "tweens." + std::string(id);
      const Ctx c{tp, scope};
      if (!def.isObject()) return scope.error(tp, "expected an object");
      TweenSpec spec;
      for (auto [k, v] : def.members()) {
        if (k == "realTime") {
          KAVRO_TRY_SET(spec.realTime, boolean(v, k, c));
        } else if (k == "activate") {
          std::string name;
          KAVRO_TRY_SET(name, text(v, k, c));
          auto w = scope.widget(**root, name, c.at(k));
          if (!w) return w.error();
          // Optional: a tween without "activate" leaves this reference empty.
          spec.activate = (*w)->ref();
        } else if (k == "tracks") {
          if (!v.isArray()) return c.err(k, "expected an array of tracks");
          for (std::size_t i = 0; i < v.size(); ++i) {
            const json::Node tr = v.at(i);
            const std::string trp = tp + ".tracks[" + std::to_string(i) + "]";
            const Ctx tc{trp, scope};
            if (!tr.isObject()) return scope.error(trp, "expected an object");
            TweenTrack track;
            bool hasProperty = false;
            for (auto [tk, tv] : tr.members()) {
              if (tk == "target") {
                std::string name;
                KAVRO_TRY_SET(name, text(tv, tk, tc));
                auto w = scope.widget(**root, name, tc.at(tk));
                if (!w) return w.error();
                track.target = (*w)->ref();
              } else if (tk == "move" || tk == "scale" || tk == "fade") {
                // For "fade" and "scale" the ends are mostly plain numbers: [0, 1] becomes {0, 0}
                // to {1, 1}. A move takes pairs, such as [[0, 20], [0, 0]]; a plain number there
                // moves both axes. A track holds one property, so moving and fading together takes
                // two tracks.
                if (!tv.isArray() || tv.size() != 2) return tc.err(tk, "expected [from, to]");
                track.property = tk == "move"    ? TweenProperty::Move
                                 : tk == "scale" ? TweenProperty::Scale
                                                 : TweenProperty::Fade;
                KAVRO_TRY_SET(track.from, vec2(tv.at(0), tk, tc));
                KAVRO_TRY_SET(track.to, vec2(tv.at(1), tk, tc));
                hasProperty = true;
              } else if (tk == "duration") {
                float d = 0;
                KAVRO_TRY_SET(d, number(tv, tk, tc));
                // The limits are inclusive, and 0 is a valid duration.
                if (d < 0 || d > 60) return tc.err(tk, "expected 0 … 60 seconds");
                track.duration = d;
              } else if (tk == "delay") {
                float d = 0;
                KAVRO_TRY_SET(d, number(tv, tk, tc));
                if (d < 0 || d > 60) return tc.err(tk, "expected 0 … 60 seconds");
                track.delay = d;
              } else if (tk == "easing") {
                // The name is looked up twice, once to check it and once to take the value, so the
                // dereference below has something to read.
                if (!tv.isString() || !Easing::named(tv.asStringView()))
                  return tc.err(tk, "expected linear, easeIn, easeOut, easeInOut or pop");
                track.easing = *Easing::named(tv.asStringView());
              } else if (tk == "motion") {
                std::string m;
                KAVRO_TRY_SET(m, text(tv, tk, tc));
                // Without a theme this is empty, and the name is reported as unknown.
                auto motion = theme ? theme->motion(m) : std::nullopt;
                if (!motion) return tc.err(tk, "no theme motion \"" + m + "\"");
                // A motion sets duration and easing together; of "motion" and a "duration" or
                // "easing" beside it, the one read last holds.
                track.duration = motion->duration;
                track.easing = motion->easing;
              } else {
                return tc.err(tk, "unknown track member");
              }
            }
            // Checked after the loop because the members may come in any order. An empty track
            // list is accepted.
            if (!track.target) return tc.err("target", "missing");
            if (!hasProperty) return tc.err("move", "a track needs move, scale or fade");
            spec.tracks.push_back(track);
          }
        } else {
          return c.err(k, "unknown tween member (realTime, activate, tracks)");
        }
      }
      panel->tweens_->define(std::string(id), std::move(spec));
    }
  }
  // Handed over last, once nothing can fail any more.
  panel->root_ = std::move(root.value());
  return panel;
}

// Makes one widget and, through applyMembers, its whole subtree: applyMembers calls back here for
// each child with depth + 1. The widget returned has no parent yet; the caller adopts it.
Result<std::unique_ptr<Widget>> LayoutLoader::make(const json::Node& node, const std::string& path,
                                                   LoadScope& scope, const Templates& templates,
                                                   int depth) const {
  // The root is at depth 0, so 65 levels are allowed. Children that come from templates count as
  // well.
  if (depth > kMaxDepth) return scope.error(path, "nested too deep");
  if (!node.isObject()) return scope.error(path, "expected a widget node");
  // A node may start from a template; the template's type unless it names its own.
  std::optional<json::Node> base;
  if (auto use = node.member("use")) {
    if (!use->isString()) return scope.error(path + ".use", "expected a template name");
    auto it = templates.find(use->asStringView());
    if (it == templates.end())
      return scope.error(path + ".use", "no template \"" + use->asString() + "\"");
    base = it->second;
    // Only the template's own node is checked: its children may use templates.
    if (base->member("use")) return scope.error(path + ".use", "a template cannot use another");
  }
  std::string type = "Widget";
  if (base)
    if (auto t = base->member("type"); t && t->isString()) type = t->asString();
  // The node's own type wins. The template's members are then read into that type, and one that it
  // doesn't know is an error.
  if (auto t = node.member("type")) {
    if (!t->isString()) return scope.error(path + ".type", "expected a type name");
    type = t->asString();
  }
  // Built-in types come first, so a registered type cannot replace one of them.
  std::unique_ptr<Widget> w = makeEngineWidget(type);
  if (!w) {
    auto it = widgets_.find(type);
    if (it == widgets_.end())
      return scope.error(path + ".type", "unknown widget type \"" + type + "\"");
    w = it->second.make();
  }
  if (base) {
    // The template goes in first and the node second, so the node's members override. Children and
    // components add up instead: the template's come first and the node's follow.
    auto r = applyMembers(*w, *base, path, scope, templates, type, depth);
    if (!r) return r.error();
  }
  auto r = applyMembers(*w, node, path, scope, templates, type, depth);
  if (!r) return r.error();
  return w;
}

Result<void> LayoutLoader::applyMembers(Widget& w, const json::Node& node, const std::string& path,
                                        LoadScope& scope, const Templates& templates,
                                        const std::string& type, int depth) const {
  const Ctx c{path, scope};
  // The style first: the node's own members override what it sets.
  if (auto s = node.member("style")) {
    // For a node with a template this runs again on the second pass, so a style named by the node
    // goes over the template's members too.
    KAVRO_TRY_SET(w.style, text(*s, "style", c));
    if (theme) {
      if (!theme->style(w.style)) return c.err("style", "no theme style \"" + w.style + "\"");
      w.applyStyle(*theme);
    }
  }
  const MemberReader* own = nullptr;
  // Stays null for types that are not registered, and for those registered without a reader.
  if (auto it = widgets_.find(type); it != widgets_.end() && it->second.read)
    own = &it->second.read;
  for (auto [k, v] : node.members()) {
    // These keys are handled elsewhere: by make, above, or after the loop in a fixed order.
    // Without this they would be reported as unknown.
    if (k == "type" || k == "use" || k == "style" || k == "children" || k == "components" ||
        isGeometry(k))
      continue;
    // A registered reader sees each remaining member first and can take over even common ones such
    // as "alpha". With NotMine the built-in readers get their turn.
    if (own) {
      auto r = (*own)(w, k, v, path, scope);
      if (!r) return r.error();
      if (*r == Read::Mine) continue;
    }
    // From here each reader is tried only while r holds NotMine. Mine or an error skips the rest,
    // and the error is returned after the chain.
    Result<Read> r = widgetMember(w, k, v, c);
    if (r && *r == Read::NotMine)
      if (auto* img = dynamic_cast<Image*>(&w)) {
        if (auto* sel = dynamic_cast<Selectable*>(img)) {
          r = controlMember(*sel, k, v, c, *this);
          if (!r) return r.error();
        }
        // r can be dereferenced without a check: an error from widgetMember didn't get into this
        // block, and one from controlMember has just been returned.
        if (*r == Read::NotMine)
          if (auto* sv = dynamic_cast<ScrollView*>(img)) r = scrollMember(*sv, k, v, c);
        if (r && *r == Read::NotMine) r = imageMember(*img, k, v, c, *this);
      }
    if (r && *r == Read::NotMine)
      if (auto* t = dynamic_cast<Text*>(&w)) r = textMember(*t, k, v, c, *this);
    if (r && *r == Read::NotMine)
      if (auto* i = dynamic_cast<Icon*>(&w)) r = iconMember(*i, k, v, c);
    if (r && *r == Read::NotMine) r = otherMember(w, k, v, c);
    if (!r) return r.error();
    // No reader took it, so a misspelt member stops the load instead of being ignored.
    if (*r == Read::NotMine) return c.err(k, "unknown member of a " + type);
  }
  // After the loop, so that "layout" is known when "size" decides whether to set the preferred
  // size.
  if (auto g = geometry(w, node, c); !g) return g.error();
  if (auto kids = node.member("children")) {
    if (!kids->isArray()) return c.err("children", "expected an array of nodes");
    for (std::size_t i = 0; i < kids->size(); ++i) {
      auto child = make(kids->at(i), path + ".children[" + std::to_string(i) + "]", scope,
                        templates, depth + 1);
      if (!child) return child.error();
      w.adopt(std::move(child.value()));
    }
  }
  // Components come last, so their readers find the widget's children already in place.
  if (auto comps = node.member("components")) {
    if (!comps->isArray()) return c.err("components", "expected an array of components");
    for (std::size_t i = 0; i < comps->size(); ++i) {
      const json::Node cn = comps->at(i);
      const std::string cp = path + ".components[" + std::to_string(i) + "]";
      // An entry that isn't an object gets the same message as one without a type.
      auto ct = cn.isObject() ? cn.member("type") : std::nullopt;
      if (!ct || !ct->isString()) return scope.error(cp, "expected {\"type\": …}");
      auto it = components_.find(ct->asStringView());
      if (it == components_.end())
        return scope.error(cp + ".type", "unknown component \"" + ct->asString() + "\"");
      auto r = it->second(w, cn, cp, scope);
      if (!r) return r.error();
    }
  }
  return {};
}

// Adds one subtree to a parent that is already in use, which is the part that differs from parse:
// the new widget is adopted before its deferred callbacks run.
Result<Widget*> LayoutLoader::build(const json::Node& node, Widget& parent, const std::string& path,
                                    LoadScope& scope, const Templates& templates) const {
  auto w = make(node, path, scope, templates, 0);
  if (!w) return w.error();
  Widget& added = parent.adopt(std::move(w.value()));
  for (auto& fn : scope.later_) {
    auto r = fn(added);
    if (!r) {
      // Takes the half-finished subtree out again, so a failure leaves the parent without it.
      parent.destroyChild(added);
      return r.error();
    }
  }
  // The callbacks hold references into this load; dropping them keeps a second build with the same
  // scope from running them again.
  scope.later_.clear();
  // Only the new subtree: the parent and its other children are left alone.
  if (theme) applyThemeTree(added, *theme);
  return &added;
}

// Each call makes a fresh copy of the template from its kept node and returns a pointer that
// `parent` owns.
Result<Widget*> Panel::instantiate(std::string_view templateName, Widget& parent) {
  auto it = templates_.find(templateName);
  if (it == templates_.end())
    return fail(file_ + ": no template \"" + std::string(templateName) + "\"");
  LoadScope scope;
  scope.file_ = file_;
  // The loader's theme as it is now, which may differ from the one the panel was loaded with.
  scope.theme_ = loader_->theme;
  return loader_->build(it->second, parent, "templates." + std::string(templateName), scope,
                        templates_);
}

// --- FileWatcher -------------------------------------------------------------------------------

void FileWatcher::watch(const std::filesystem::path& file) {
  std::error_code ec;
  // On an error last_write_time returns the smallest time, so a file that doesn't exist yet is
  // reported by poll once it appears. Watching a file again takes its present time as the new
  // starting point.
  files_[file] = std::filesystem::last_write_time(file, ec);
}

// Compares times when called; between calls nothing is tracked, so several writes in between are
// reported once.
std::vector<std::filesystem::path> FileWatcher::poll() {
  std::vector<std::filesystem::path> changed;
  for (auto& [file, stamp] : files_) {
    std::error_code ec;
    const auto now = std::filesystem::last_write_time(file, ec);
    // A file being rewritten may be missing for a moment: wait for it to come back.
    if (ec || now == stamp) continue;
    // Stored at once, so each change is reported by a single poll. As the test is for a different
    // time, not a later one, restoring an older copy counts as a change too.
    stamp = now;
    changed.push_back(file);
  }
  return changed;
}

namespace {
// Each row is name, lower anchor, upper anchor, pivot, in fractions of the parent with y pointing
// up: {0, 1} is the top left corner. Where the two anchors differ on an axis the widget stretches
// along it, as "stretch-top" does in x only.
constexpr AnchorPreset kAnchors[] = {
    {"top-left", {0, 1}, {0, 1}, {0, 1}},
    {"top", {0.5f, 1}, {0.5f, 1}, {0.5f, 1}},
    {"top-right", {1, 1}, {1, 1}, {1, 1}},
    {"left", {0, 0.5f}, {0, 0.5f}, {0, 0.5f}},
    {"center", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}},
    {"right", {1, 0.5f}, {1, 0.5f}, {1, 0.5f}},
    {"bottom-left", {0, 0}, {0, 0}, {0, 0}},
    {"bottom", {0.5f, 0}, {0.5f, 0}, {0.5f, 0}},
    {"bottom-right", {1, 0}, {1, 0}, {1, 0}},
    {"stretch", {0, 0}, {1, 1}, {0.5f, 0.5f}},
    {"stretch-top", {0, 1}, {1, 1}, {0.5f, 1}},
    {"stretch-bottom", {0, 0}, {1, 0}, {0.5f, 0}},
    {"stretch-left", {0, 0}, {0, 1}, {0, 0.5f}},
    {"stretch-right", {1, 0}, {1, 1}, {1, 0.5f}},
    {"stretch-middle", {0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}},
    {"stretch-center", {0.5f, 0}, {0.5f, 1}, {0.5f, 0.5f}},
};

}  // namespace

// The pointer is into the static table, so it stays valid and must not be freed. Names are matched
// exactly; an unknown one gives null, which callers must check.
const AnchorPreset* anchorPreset(std::string_view name) {
  for (const auto& a : kAnchors)
    if (a.name == name) return &a;
  return nullptr;
}

}  // namespace engine::ui
