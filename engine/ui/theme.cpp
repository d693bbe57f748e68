// Theme: parsing the theme file and looking values up by name.
#include "engine/ui/theme.h"

#include <cmath>
#include <set>

#include "engine/core/json.h"
#include "engine/ui/ui_file.h"

namespace engine::ui {

namespace {

// The limit also ends names that refer to each other in a circle.
constexpr int kMaxTokenDepth = 8;  // colour names naming colour names

// The whole text must be a number: "12" passes, "12px" does not, nor do infinities, NaN or values
// too large for a float. The copy is needed because strtof wants a terminated string, which a view
// does not promise.
std::optional<float> parseNumberText(std::string_view s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const std::string copy(s);
  const float v = std::strtof(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Builds messages of the form "file: path: what". It only views the file name, so it must not
// outlive the string given to parse.
struct Reader {
  std::string_view file;
  Error err(std::string_view path, std::string_view what) const {
    return fail(std::string(file) + ": " + std::string(path) + ": " + std::string(what));
  }
};

Result<Easing> readEasing(const json::Node& n, const Reader& r, const std::string& path) {
  if (n.isString()) {
    if (auto e = Easing::named(n.asStringView())) return *e;
    return r.err(path, "unknown easing \"" + n.asString() + "\"");
  }
  if (n.isArray() && n.size() == 4) {
    float v[4];
    for (std::size_t i = 0; i < 4; ++i) {
      if (!n.at(i).isNumber()) return r.err(path, "expected four numbers");
      v[i] = static_cast<float>(n.at(i).asDouble());
    }
    // With both x inside 0 … 1 the curve's x never runs backwards, so Easing::apply finds one
    // progress for each time. The y values are free, which lets a curve swing past its end.
    if (v[0] < 0 || v[0] > 1 || v[2] < 0 || v[2] > 1)
      return r.err(path, "the x of a control point lies outside 0 … 1");
    return Easing::bezier(v[0], v[1], v[2], v[3]);
  }
  return r.err(path, "expected an easing name or [x1, y1, x2, y2]");
}

}  // namespace

// Takes time as the curve's x and returns its y: first finds the parameter u where x(u) = t, then
// evaluates y there. Times outside 0 … 1 are clamped, but the result may leave that range when a
// control point's y does.
float Easing::apply(float t) const {
  t = std::clamp(t, 0.0f, 1.0f);
  if (linear) return t;
  // x(u) = 3(1-u)²u x1 + 3(1-u)u² x2 + u³; solve x(u) = t by Newton, bisection when it stalls.
  auto bez = [](float u, float a, float b) {
    const float v = 1 - u;
    return 3 * v * v * u * a + 3 * v * u * u * b + u * u * u;
  };
  // The derivative of `bez` by u, which Newton's step divides by.
  auto dbez = [](float u, float a, float b) {
    const float v = 1 - u;
    return 3 * v * v * a + 6 * v * u * (b - a) + 3 * u * u * (1 - b);
  };
  // t itself is a close first guess, as x(u) stays near u for gentle curves.
  float u = t;
  for (int i = 0; i < 8; ++i) {
    const float x = bez(u, x1, x2) - t;
    if (std::abs(x) < 1e-5f) return bez(u, y1, y2);
    const float d = dbez(u, x1, x2);
    // On a nearly flat stretch the division would throw the step far off, so bisection takes over.
    // It also does when eight steps have not come close enough.
    if (std::abs(d) < 1e-6f) break;
    u = std::clamp(u - x / d, 0.0f, 1.0f);
  }
  // x rises with u, so an x below t means the answer lies above u and `lo` moves up; otherwise
  // `hi` moves down. Thirty halvings shrink the range to about a billionth, so the loop ends with
  // a usable u even without an early break.
  float lo = 0, hi = 1;
  u = t;
  for (int i = 0; i < 30; ++i) {
    const float x = bez(u, x1, x2);
    if (std::abs(x - t) < 1e-5f) break;
    (x < t ? lo : hi) = u;
    u = (lo + hi) / 2;
  }
  return bez(u, y1, y2);
}

std::optional<Easing> Easing::named(std::string_view name) {
  if (name == "linear") return Easing{};
  if (name == "easeOut") return easeOut();
  if (name == "easeIn") return easeIn();
  if (name == "easeInOut") return easeInOut();
  if (name == "pop") return pop();
  return std::nullopt;
}

const StyleValue* Style::get(std::string_view key) const {
  auto it = values.find(key);
  return it == values.end() ? nullptr : &it->second;
}

Result<Theme> Theme::load(const std::filesystem::path& file) {
  auto text = readUiFile(file);
  if (!text) return text.error();
  // Only the file's name, without its folders, goes into the error messages.
  return parse(*text, file.filename().string());
}

// Fills a local theme and returns it only when every section has passed; the first error ends the
// parse, so no half-read theme gets out. Each section may be missing. Colours come first with
// their variants, since checking them needs the whole table; styles come last and are flattened
// once all have been read.
Result<Theme> Theme::parse(std::string_view jsonText, std::string_view fileName) {
  const Reader r{fileName};
  auto doc = json::Document::parse(jsonText);
  if (!doc) return fail(std::string(fileName) + ": " + doc.message());
  const json::Node root = doc->root();
  if (!root.isObject()) return r.err("value", "expected an object");
  Theme t;

  // Colours per variant.
  if (auto colors = root.member("colors")) {
    if (!colors->isObject()) return r.err("colors", "expected an object of variants");
    for (auto [variant, table] : colors->members()) {
      const std::string vpath = "colors." + std::string(variant);
      if (!table.isObject()) return r.err(vpath, "expected an object of colours");
      // Creates the variant's table even when it holds no colours, so the check of the variant
      // names below still finds it.
      auto& dst = t.colors_[std::string(variant)];
      for (auto [name, value] : table.members()) {
        if (!value.isString()) return r.err(vpath + "." + std::string(name), "expected a colour");
        dst[std::string(name)] = value.asString();
      }
    }
  }
  if (auto variants = root.member("variants")) {
    if (!variants->isArray()) return r.err("variants", "expected an array of names");
    for (std::size_t i = 0; i < variants->size(); ++i) {
      if (!variants->at(i).isString()) return r.err("variants", "expected an array of names");
      t.variantNames_.push_back(variants->at(i).asString());
    }
  } else {
    // Without a list, each colour table's name becomes a variant.
    for (const auto& [name, table] : t.colors_) t.variantNames_.push_back(name);
  }
  // A listed variant needs a colour table, but a table need not be listed: setVariant looks at the
  // tables, so it accepts an unlisted one too.
  for (const auto& v : t.variantNames_)
    if (!t.colors_.count(v)) return r.err("colors", "no colours for the variant \"" + v + "\"");
  // The first name is the variant in force until setVariant is called.
  if (!t.variantNames_.empty()) t.variant_ = t.variantNames_.front();
  // Every colour must resolve in every variant, so that a typo shows at load, not as a grey.
  for (const auto& [variant, table] : t.colors_) {
    // color() looks names up in the current variant, so each variant is made current for its check
    // and the chosen one is put back after it. An error return may skip that, as the theme is
    // dropped with it.
    const std::string keep = t.variant_;
    t.variant_ = variant;
    for (const auto& [name, value] : table)
      if (!t.color(name)) return r.err("colors." + variant + "." + name, "not a colour: " + value);
    t.variant_ = keep;
  }

  if (auto text = root.member("text")) {
    if (!text->isObject()) return r.err("text", "expected an object of text styles");
    for (auto [name, n] : text->members()) {
      const std::string path = "text." + std::string(name);
      if (!n.isObject()) return r.err(path, "expected an object");
      TextStyle s;
      for (auto [key, v] : n.members()) {
        const std::string kp = path + "." + std::string(key);
        if (key == "font") {
          if (!v.isString()) return r.err(kp, "expected a font name");
          s.font = v.asString();
        } else if (key == "weight" || key == "size" || key == "lineHeight" || key == "tracking") {
          if (!v.isNumber()) return r.err(kp, "expected a number");
          const double d = v.asDouble();
          // The fraction is cut off: 450.9 becomes 450.
          if (key == "weight") s.weight = static_cast<int>(d);
          if (key == "size") s.size = static_cast<float>(d);
          if (key == "lineHeight") s.lineHeight = static_cast<float>(d);
          if (key == "tracking") s.tracking = static_cast<float>(d);
        } else if (key == "upper" || key == "tabular") {
          if (!v.isBool()) return r.err(kp, "expected true or false");
          (key == "upper" ? s.upper : s.tabular) = v.asBool();
        } else {
          // A misspelt member stops the load here, while a style further down accepts any member
          // name.
          return r.err(kp, "unknown text style member");
        }
      }
      // Checked after the members so that a style without a "size" has its default checked as
      // well. 1000 still passes, 0 does not.
      if (s.size <= 0 || s.size > 1000) return r.err(path + ".size", "out of range");
      t.text_[std::string(name)] = s;
    }
  }

  if (auto numbers = root.member("numbers")) {
    if (!numbers->isObject()) return r.err("numbers", "expected an object of groups");
    for (auto [group, table] : numbers->members()) {
      const std::string gp = "numbers." + std::string(group);
      if (!table.isObject()) return r.err(gp, "expected an object of numbers");
      for (auto [name, v] : table.members()) {
        if (!v.isNumber()) return r.err(gp + "." + std::string(name), "expected a number");
        // Group and name join into one key: "m" in the group "space" is found by number() as
        // "space.m".
        t.numbers_[std::string(group) + "." + std::string(name)] = static_cast<float>(v.asDouble());
      }
    }
  }

  if (auto shadows = root.member("shadows")) {
    if (!shadows->isObject()) return r.err("shadows", "expected an object");
    for (auto [name, list] : shadows->members()) {
      const std::string sp = "shadows." + std::string(name);
      if (!list.isArray()) return r.err(sp, "expected an array of layers");
      std::vector<Shadow> layers;
      for (std::size_t i = 0; i < list.size(); ++i) {
        const json::Node l = list.at(i);
        const std::string lp = sp + "[" + std::to_string(i) + "]";
        if (!l.isObject()) return r.err(lp, "expected an object");
        Shadow s;
        if (auto o = l.member("offset")) {
          if (!o->isArray() || o->size() != 2 || !o->at(0).isNumber() || !o->at(1).isNumber())
            return r.err(lp + ".offset", "expected [x, y]");
          s.offset = {static_cast<float>(o->at(0).asDouble()),
                      static_cast<float>(o->at(1).asDouble())};
        }
        for (const char* key : {"blur", "spread"}) {
          if (auto v = l.member(key)) {
            if (!v->isNumber()) return r.err(lp + "." + key, "expected a number");
            (std::string_view(key) == "blur" ? s.blur : s.spread) =
                static_cast<float>(v->asDouble());
          }
        }
        if (auto c = l.member("color")) {
          // Shadow colours are read as hex here and now, not as colour names, so a shadow looks
          // the same in every variant.
          auto col = c->isString() ? Color::fromHex(c->asStringView()) : std::nullopt;
          if (!col) return r.err(lp + ".color", "expected \"#RRGGBBAA\"");
          s.color = *col;
        }
        layers.push_back(s);
      }
      t.shadows_[std::string(name)] = std::move(layers);
    }
  }

  if (auto motion = root.member("motion")) {
    if (!motion->isObject()) return r.err("motion", "expected an object");
    for (auto [name, n] : motion->members()) {
      const std::string mp = "motion." + std::string(name);
      if (!n.isObject()) return r.err(mp, "expected an object");
      // A member left out keeps the default of Motion.
      Motion m;
      if (auto d = n.member("duration")) {
        if (!d->isNumber() || d->asDouble() < 0 || d->asDouble() > 60)
          return r.err(mp + ".duration", "expected seconds between 0 and 60");
        m.duration = d->asDouble();
      }
      if (auto e = n.member("easing")) {
        auto easing = readEasing(*e, r, mp + ".easing");
        if (!easing) return easing.error();
        m.easing = *easing;
      }
      t.motion_[std::string(name)] = m;
    }
  }

  if (auto styles = root.member("styles")) {
    if (!styles->isObject()) return r.err("styles", "expected an object");
    // Parents are kept apart from the values, so "extends" itself is never inherited as a value.
    // They are followed only after the loop, so a style may extend one that stands later in the
    // file.
    std::map<std::string, std::string, std::less<>> parents;
    for (auto [name, n] : styles->members()) {
      const std::string sp = "styles." + std::string(name);
      if (!n.isObject()) return r.err(sp, "expected an object");
      Style s;
      s.name = std::string(name);
      for (auto [key, v] : n.members()) {
        const std::string kp = sp + "." + std::string(key);
        StyleValue sv;
        if (key == "extends") {
          if (!v.isString()) return r.err(kp, "expected a style name");
          parents[s.name] = v.asString();
          continue;
        }
        if (v.isNumber()) {
          sv.kind = StyleValue::Kind::Number;
          sv.number = v.asDouble();
        } else if (v.isString()) {
          sv.kind = StyleValue::Kind::String;
          sv.text = v.asString();
        } else if (v.isBool()) {
          sv.kind = StyleValue::Kind::Bool;
          sv.flag = v.asBool();
        } else if (v.isArray()) {
          sv.kind = StyleValue::Kind::Numbers;
          for (std::size_t i = 0; i < v.size(); ++i) {
            if (!v.at(i).isNumber()) return r.err(kp, "expected numbers");
            sv.numbers.push_back(v.at(i).asDouble());
          }
        } else {
          return r.err(kp, "expected a number, a string or numbers");
        }
        s.values[std::string(key)] = std::move(sv);
      }
      // The name is read for the key before the assignment moves the style out.
      t.styles_[s.name] = std::move(s);
    }
    // Flatten "extends": a style holds its own values over its ancestors'.
    std::map<std::string, Style, std::less<>> flat;
    // Results go into a separate map because the chains point into `t.styles_`. Each style is thus
    // built from the values as written, whatever the order of the loop.
    for (const auto& [name, style] : t.styles_) {
      std::vector<const Style*> chain{&style};
      // Starts with the style's own name, so extending itself directly is caught too. If a extends
      // b and b extends a, the walk from a adds b, then meets a again and reports it; without this
      // the walk would not end.
      std::set<std::string, std::less<>> seen{name};
      for (auto p = parents.find(name); p != parents.end(); p = parents.find(p->second)) {
        if (seen.count(p->second))
          return r.err("styles." + name, "extends itself through " + p->second);
        auto base = t.styles_.find(p->second);
        if (base == t.styles_.end())
          return r.err("styles." + name + ".extends", "no style \"" + p->second + "\"");
        seen.insert(p->second);
        chain.push_back(&base->second);
      }
      Style out;
      out.name = name;
      // The chain runs from the style up to its furthest ancestor, so going backwards lets nearer
      // values overwrite inherited ones. If "base" has radius 4 and padding 2 and "button" extends
      // it with radius 8, "button" ends with radius 8 and padding 2.
      for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const auto& [k, v] : (*it)->values) out.values[k] = v;
      flat[name] = std::move(out);
    }
    t.styles_ = std::move(flat);
  }
  return t;
}

// An unknown name changes nothing and returns false. Colours already stored in a ColorValue keep
// the old variant's value until resolve runs on them again.
bool Theme::setVariant(std::string_view name) {
  if (!colors_.count(name)) return false;
  variant_ = std::string(name);
  return true;
}

std::optional<Color> Theme::color(std::string_view token) const {
  // Each pass either returns a hex value or follows one name: "accent" to "brand" to "#…" takes
  // three passes. The hex value needs a pass of its own, so at most seven names may stand before
  // it; a longer chain or a circle gives nothing.
  for (int depth = 0; depth < kMaxTokenDepth; ++depth) {
    // A literal colour needs no variant, so it works even in a theme without colours.
    if (!token.empty() && token.front() == '#') return Color::fromHex(token);
    auto v = colors_.find(variant_);
    if (v == colors_.end()) return std::nullopt;
    auto c = v->second.find(token);
    if (c == v->second.end()) return std::nullopt;
    token = c->second;
  }
  return std::nullopt;
}

const TextStyle* Theme::text(std::string_view name) const {
  auto it = text_.find(name);
  return it == text_.end() ? nullptr : &it->second;
}

// A name in the table wins; otherwise the text itself is read as a number, so both "space.m" and
// "12" work.
std::optional<float> Theme::number(std::string_view name) const {
  auto it = numbers_.find(name);
  if (it != numbers_.end()) return it->second;
  return parseNumberText(name);
}

const std::vector<Shadow>* Theme::shadow(std::string_view name) const {
  auto it = shadows_.find(name);
  return it == shadows_.end() ? nullptr : &it->second;
}

std::optional<Motion> Theme::motion(std::string_view name) const {
  auto it = motion_.find(name);
  if (it == motion_.end()) return std::nullopt;
  return it->second;
}

const Style* Theme::style(std::string_view name) const {
  auto it = styles_.find(name);
  return it == styles_.end() ? nullptr : &it->second;
}

// A string value goes through number(), so a style may name one of the theme's numbers instead of
// repeating it. Flags and lists give nothing.
std::optional<float> Theme::styleNumber(const Style& s, std::string_view key) const {
  const StyleValue* v = s.get(key);
  if (!v) return std::nullopt;
  if (v->kind == StyleValue::Kind::Number) return static_cast<float>(v->number);
  if (v->kind == StyleValue::Kind::String) return number(v->text);
  return std::nullopt;
}

// No conversion: a number or flag under this key counts as absent, and the callers then keep what
// they had.
std::optional<std::string> Theme::styleText(const Style& s, std::string_view key) const {
  const StyleValue* v = s.get(key);
  if (!v || v->kind != StyleValue::Kind::String) return std::nullopt;
  return v->text;
}

std::optional<bool> Theme::styleBool(const Style& s, std::string_view key) const {
  const StyleValue* v = s.get(key);
  if (!v || v->kind != StyleValue::Kind::Bool) return std::nullopt;
  return v->flag;
}

void resolve(const Theme& theme, ColorValue& c) {
  // Colours without a token are literal and stay as they are. The present value is the fallback,
  // so a token the theme lacks leaves the last colour standing.
  if (!c.token.empty()) c.value = theme.colorOr(c.token, c.value);
}

void styleColor(const Theme& theme, const Style& s, std::string_view key, ColorValue& out) {
  // Passes on the token together with today's colour, so that resolve can look it up again after a
  // change of variant. A style without this key leaves `out` alone.
  if (auto token = theme.styleText(s, key))
    out = ColorValue::themed(*token, theme.colorOr(*token, out.value));
}

}  // namespace engine::ui
